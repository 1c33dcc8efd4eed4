// Pages that must not be rewritten, and pages too large to hold.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "TempDir.h"
#include "platform/ReadFile.h"
#include "platform/TempFiles.h"

namespace {

using namespace std::string_view_literals;
using testing_support::TempDir;

// NotTextReason gives an empty string for bytes that may be rewritten as text and a reason for
// those that may not. A byte-order mark alone does not decide it: the UTF-8 one passes, and so do
// bytes that are not valid UTF-8, as in the Windows-1251 row.
TEST(NotTextReasonTest, TellsTextFromWhatALineConversionWouldDestroy) {
  struct Case {
    std::string_view bytes;
    bool text;
  };
  // The rows holding a NUL need the sv suffix. Without it the view would end at the first NUL, so
  // the big-endian UTF-32 row would shrink to the empty text, which the first row expects to pass.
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
    EXPECT_EQ(platform::NotTextReason(c.bytes).empty(), c.text) << testing::PrintToString(c.bytes);
}

TEST(TemporaryNameTest, OnlyOurOwnTemporaryNamesAreRecognised) {
  TempDir dir;
  const std::string save = platform::UniqueSibling(dir / "Index.html", "quillbrook");
  const std::string rename = platform::UniqueSibling(dir / "Index.html", "rename");
  struct Case {
    std::string name;
    bool ours;
  };
  // A recognised name needs the leading dot, a known tag and a random part of an accepted length.
  // Twelve digits after "quillbrook-" pass, thirteen do not, and the tag "other" is refused even
  // with twelve.
  const Case cases[] = {
      {save.substr(save.rfind('/') + 1), true},
      {rename.substr(rename.rfind('/') + 1), true},
      {".index.html.quillbrook-0123456789ab", true},  // as earlier versions named them
      {"index.html", false},
      {".index.html", false},
      {".index.html.quillbrook-xyz", false},
      {"index.html.quillbrook-0123456789ab", false},
      {".index.html.quillbrook-0123456789abc", false},
      {".a.other-0123456789ab", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::IsTemporaryName(c.name), c.ours) << c.name;
}

TEST(TemporaryNameTest, NamesCarryNinetySixRandomBits) {
  TempDir dir;
  const std::string a = platform::UniqueSibling(dir / "p.htm", "quillbrook");
  const std::string b = platform::UniqueSibling(dir / "p.htm", "quillbrook");
  EXPECT_NE(a, b);
  // The subtraction counts the characters after the last dash: 24 hexadecimal digits of 4 bits
  // each make the 96 bits.
  EXPECT_EQ(a.size() - a.rfind('-') - 1, 24u) << a;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(ReadFileBytesLimitsTest, APageLargerThanMemoryFailsAloneAndNamesItself) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  TempDir dir;
  const std::string page = dir / "sparse.htm";
  {
    FILE* f = std::fopen(page.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Extending an empty file sets its size without writing data, so the test gets a page sixteen
    // times the child's 512 MiB limit at almost no cost in disk space.
    ASSERT_EQ(::ftruncate(fileno(f), off_t{8} << 30), 0);  // 8 GiB, no blocks
    std::fclose(f);
  }
  // The address-space limit cannot be raised again by an ordinary process once its hard value is
  // lowered, so it is set in a child and the test runner keeps its own.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit = {512u << 20, 512u << 20};
    ::setrlimit(RLIMIT_AS, &limit);
    // The child reports through its exit status: 42 only for the exact error text, 1 for anything
    // else. Leaving by _exit skips destructors, so the child does not clean up the folder that the
    // parent still owns.
    platform::Result<std::string> read = platform::ReadFileBytes(page);
    ::_exit(!read && read.error().Describe() ==
                         "Cannot open file " + page + ": too large to hold in memory"
                ? 42
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

}  // namespace
