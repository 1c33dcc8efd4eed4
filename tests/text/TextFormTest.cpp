// The one test of whether bytes are a text page, and what they are when they are not.
#include "text/TextForm.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(NotTextReasonTest, TellsTextFromWhatALineConversionWouldDestroy) {
  struct Case {
    std::string_view bytes;
    bool text;
  };
  const Case cases[] = {
      {"", true},
      {"<html>\r\n</html>", true},
      {"\xEF\xBB\xBF<p>UTF-8 with a byte-order mark</p>", true},
      {"\xCF\xF0\xE8\xE2\xE5\xF2", true},  // Windows-1251
      {"\xFF\xFE<\0h\0"sv, false},         // UTF-16, little-endian
      {"\xFE\xFF\0<\0h"sv, false},         // UTF-16, big-endian
      {"\xFF\xFE\0\0<\0\0\0"sv, false},    // UTF-32, little-endian
      {"\0\0\xFE\xFF\0\0\0<"sv, false},    // UTF-32, big-endian
      {"\x1F\x8B\x08\0\0\0"sv, false},     // gzip
      {"text then a NUL\0"sv, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text::NotTextReason(c.bytes).empty(), c.text) << testing::PrintToString(c.bytes);
}

TEST(TextFormTest, TellsEachFormAndItsEncoding) {
  struct Case {
    std::string_view bytes;
    text::TextForm form;
    std::string_view encoding;
  };
  using text::TextForm;
  const Case cases[] = {
      {"<a href=x.htm>", TextForm::kBytes, ""},
      {"\x1b$B$\"\x1b(B", TextForm::kBytes, ""},  // ISO-2022-JP: bytes, however it shifts
      {"\xFF\xFE<\0"sv, TextForm::kUtf16LE, "UTF-16LE"},
      {"\xFE\xFF\0<"sv, TextForm::kUtf16BE, "UTF-16BE"},
      {"\xFF\xFE\0\0<\0\0\0"sv, TextForm::kUtf32LE, "UTF-32LE"},
      {"\0\0\xFE\xFF\0\0\0<"sv, TextForm::kUtf32BE, "UTF-32BE"},
      {"GIF89a\x01\0\x01\0"sv, TextForm::kBinary, ""},
      {"\0"sv, TextForm::kBinary, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::FormOf(c.bytes), c.form) << testing::PrintToString(c.bytes);
    EXPECT_EQ(text::EncodingOf(c.form), c.encoding) << testing::PrintToString(c.bytes);
    EXPECT_EQ(text::NotTextReason(c.bytes).empty(), c.form == TextForm::kBytes);
  }
}

// A reader stops after the first block of a binary file: the whole must then be binary too,
// for every way the block can begin.
TEST(TextFormTest, ABinaryFirstBlockIsTheStartOfABinaryFile) {
  for (std::string_view start : {"\xFF"sv, "\xFE"sv, "\0\0"sv, "\xFF\xFE\0"sv, "<p>\0"sv}) {
    std::string block(start);
    block.resize(text::kFirstBlock, '\0');
    if (text::FormOf(block) != text::TextForm::kBinary)
      continue;  // a mark decides: then no prefix is binary
    for (std::string_view rest : {""sv, "\xFE\xFF"sv, "text"sv}) {
      EXPECT_EQ(text::FormOf(block + std::string(rest)), text::TextForm::kBinary)
          << testing::PrintToString(std::string(start));
    }
  }
}

}  // namespace
