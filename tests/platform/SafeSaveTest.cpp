// The safe save: a new file beside the page, renamed over it, keeping what the page had.
#include "platform/SafeSave.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Child.h"
#include "TempDir.h"
#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildOutcome;
using testing_support::FileSizeLimit;
using testing_support::Isolation;
using testing_support::kNobody;
using testing_support::kNogroup;
using testing_support::ReadFile;
using testing_support::Record;
using testing_support::RunInChild;
using testing_support::TempDir;

TEST(WriteFileSafelyTest, KeepsModeOwnerAndSymlinks) {
  TempDir dir;
  const std::string page = dir.Write("real/page.htm", "old");
  ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(page.c_str(), kNobody, kNogroup), 0);
  }
  fs::create_symlink("real/page.htm", dir / "link.htm");

  ASSERT_TRUE(platform::WriteFileSafely(dir / "link.htm", "new bytes"));

  EXPECT_TRUE(fs::is_symlink(dir / "link.htm"));
  EXPECT_EQ(ReadFile(page), "new bytes");
  struct stat st;
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNogroup);
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"link.htm", "real", "real/page.htm"}));
}

TEST(WriteFileSafelyTest, CreatesAMissingFile) {
  TempDir dir;
  ASSERT_TRUE(platform::WriteFileSafely(dir / "new.htm", "x"));
  EXPECT_EQ(ReadFile(dir / "new.htm"), "x");
}

TEST(WriteFileSafelyTest, AFileSizeLimitFailsTheWriteAndLosesNothing) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", "the old page");
  ChildOutcome child = RunInChild(Isolation::kNone, [&]() {
    platform::IgnoreFileSizeSignal();
    FileSizeLimit limit(4096);
    platform::Status saved = platform::WriteFileSafely(page, std::string(100000, 'x'));
    Record r;
    r["saved"] = saved ? "yes" : "no";
    if (!saved) {
      r["write error"] = saved.error().op == platform::Op::kWrite ? "yes" : "no";
      r["message"] = saved.error().Message();
      r["reason"] = saved.error().Reason();
    }
    return r;
  });
  EXPECT_EQ(child.record["saved"], "no");
  EXPECT_EQ(child.record["write error"], "yes");
  EXPECT_EQ(child.record["message"], "Stream write error");
  EXPECT_EQ(child.record["reason"], "File too large");
  EXPECT_EQ(ReadFile(page), "the old page");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"page.htm"}));
}

TEST(WriteFileSafelyTest, ANonRegularTargetIsRefused) {
  TempDir dir;
  fs::create_directory(dir / "folder.htm");
  platform::Status saved = platform::WriteFileSafely(dir / "folder.htm", "x");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().op, platform::Op::kCreate);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"folder.htm"}));
}

}  // namespace
