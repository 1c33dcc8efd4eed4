// A rename that never replaces another file.
#include "platform/Renames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

TEST(MoveFileNoReplaceTest, NeverReplacesAnotherFile) {
  TempDir dir;
  const std::string from = dir.Write("About.html", "upper");
  const std::string to = dir.Write("about.html", "lower");
  EXPECT_EQ(platform::MoveFileNoReplace(from, to).error().code, EEXIST);
  EXPECT_EQ(ReadFile(from), "upper");
  EXPECT_EQ(ReadFile(to), "lower");

  const std::string free_name = dir / "free.html";
  EXPECT_TRUE(platform::MoveFileNoReplace(from, free_name));
  EXPECT_EQ(ReadFile(free_name), "upper");
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(platform::MoveFileNoReplace(dir / "gone.html", dir / "x.html").error().code, ENOENT);
}

}  // namespace
