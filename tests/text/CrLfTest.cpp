// The break conversion on each vector path: texts thick with CRs and LFs, of lengths around
// the 32- and 64-byte blocks, against a byte-by-byte reference.
#include "text/CrLf.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/Printable.h"
#include "text/Simd.h"

namespace {

// Every break made CR LF, one byte at a time.
std::string Reference(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      out += "\r\n";
      // A CR takes the LF after it into the same break. In "\r\r\n" the first CR stands alone and
      // the second takes the LF, which gives two breaks.
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
        ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

class CrLfTest : public ::testing::TestWithParam<text::SimdPath> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running, so no result is credited to a path the
    // processor lacks.
    if (!text::ForceSimdPath(GetParam()))
      GTEST_SKIP() << "this processor has no " << text::SimdPathName(GetParam()) << " path";
  }
  // Puts the best path back, so that the forced one does not carry over into later tests.
  void TearDown() override { text::ForceSimdPath(text::BestSimdPath()); }
};

TEST_P(CrLfTest, SmallTexts) {
  struct Case {
    std::string bytes;
    std::string crlf;
  };
  for (const Case& c : {Case{"", ""}, Case{"a", "a"}, Case{"a\r\nb", "a\r\nb"},
                        Case{"a\nb", "a\r\nb"}, Case{"a\rb", "a\r\nb"}, Case{"\n\r", "\r\n\r\n"},
                        Case{"\r\r\n", "\r\n\r\n"}, Case{"x\r", "x\r\n"}, Case{"\nx", "\r\nx"}}) {
    SCOPED_TRACE(text::PrintableAscii(c.bytes));
    std::string made = c.bytes;
    text::MakeBreaksCrLf(made);
    EXPECT_EQ(made, c.crlf);
    // Starts with a byte of its own, to show that the call adds to the text and does not replace
    // it.
    std::string appended = "<";
    text::AppendWithCrLf(appended, c.bytes);
    EXPECT_EQ(appended, "<" + c.crlf);
    EXPECT_EQ(text::AllBreaksCrLf(c.bytes), c.bytes == c.crlf);
    // The growth is one byte for each lone CR or LF: "\r\r\n" goes from 3 bytes to 4, "\n\r" from
    // 2 to 4.
    EXPECT_EQ(text::CrLfGrowth(c.bytes), c.crlf.size() - c.bytes.size());
  }
}

TEST_P(CrLfTest, RandomTextsAgreeWithTheReference) {
  std::mt19937 random(2024);
  const auto below = [&](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  // From mostly text to mostly breaks; "b" marks a CR LF.
  for (const std::string alphabet : {"aaaaaaab", "ab\r\n", "\r\n", "aab\n", "aab\r"}) {
    for (int n = 0; n < 300; ++n) {
      std::string bytes;
      // One text in four has 0 to 299 bytes; the others have 28 to 99, close to the block edges at
      // 32 and 64. A CR LF added last can take the text one byte past this length.
      const size_t length = below(4) == 0 ? below(300) : 28 + below(72);
      while (bytes.size() < length) {
        const char c = alphabet[below(alphabet.size())];
        bytes += c == 'b' ? std::string("\r\n") : std::string(1, c);
      }
      const std::string expected = Reference(bytes);
      SCOPED_TRACE(text::PrintableAscii(bytes));
      EXPECT_EQ(text::AllBreaksCrLf(bytes), expected == bytes);
      EXPECT_EQ(text::CrLfGrowth(bytes), expected.size() - bytes.size());
      std::string tight = bytes;
      // With little or no spare capacity the growth has to get a larger buffer; the roomy copy
      // below has space even if every byte is a lone break, which doubles the text.
      tight.shrink_to_fit();
      text::MakeBreaksCrLf(tight);
      EXPECT_EQ(tight, expected);
      std::string roomy = bytes;
      roomy.reserve(2 * bytes.size() + 64);
      text::MakeBreaksCrLf(roomy);
      EXPECT_EQ(roomy, expected);
    }
  }
}

// Where each line after a break starts, as the line list indexes them.
TEST_P(CrLfTest, AppendGivesTheStartOfEachLine) {
  std::string out;
  std::vector<size_t> starts;
  // The breaks in the result end at offsets 3, 7, 9 and 12. The last is also the end of the text,
  // where no line starts, so 12 is not among the starts.
  text::AppendWithCrLf(out, "a\nbc\r\rd\r\n", &starts);
  EXPECT_EQ(out, "a\r\nbc\r\n\r\nd\r\n");
  EXPECT_EQ(starts, (std::vector<size_t>{3, 7, 9}));
}

// GoogleTest takes only letters, digits and underscores in these names, so SimdPathName must keep
// to them.
INSTANTIATE_TEST_SUITE_P(Paths, CrLfTest, ::testing::ValuesIn(text::kSimdPaths),
                         [](const auto& instance) {
                           return std::string(text::SimdPathName(instance.param));
                         });

}  // namespace
