#include "platform/TempFiles.h"

#include <gtest/gtest.h>

#include <string>

#include "TempDir.h"

namespace {

using testing_support::TempDir;

TEST(TemporaryNameTest, OnlyOurOwnTemporaryNamesAreRecognised) {
  TempDir dir;
  const std::string save = platform::UniqueSibling(dir / "Index.html", "quillbrook");
  const std::string rename = platform::UniqueSibling(dir / "Index.html", "rename");
  struct Case {
    std::string name;
    bool ours;
  };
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
  EXPECT_EQ(a.size() - a.rfind('-') - 1, 24u) << a;
}

}  // namespace
