// The safe save: a new file beside the page, renamed over it, keeping what the page had.
#include "platform/SafeSave.h"

#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Child.h"
#include "TempDir.h"
#include "platform/Process.h"
#include "platform/ReadFile.h"

namespace {

using testing_support::WriteFile;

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

// The new file is created with as much of the page's mode as is safe before its owner is set,
// and the mode is set afterwards only where it still differs: under a narrow umask, for a
// group with more rights than others, and for the set-ID bits.
TEST(WriteFileSafelyTest, EveryModeSurvivesTheSaveUnderAnyUmask) {
  TempDir dir;
  for (const mode_t umask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    for (const mode_t mode : {0644, 0600, 0640, 0604, 0755, 0444, 0000, 04755, 02750, 01777}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", umask " + std::to_string(umask));
      const std::string page = dir.Write("page.htm", "old");
      ASSERT_EQ(::chmod(page.c_str(), mode), 0);
      const mode_t before = ::umask(umask);
      const bool saved = static_cast<bool>(platform::WriteFileSafely(page, "new", {.sync = false}));
      ::umask(before);
      ASSERT_TRUE(saved);
      struct stat st;
      ASSERT_EQ(::stat(page.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
      EXPECT_EQ(ReadFile(page), "new");
      ASSERT_EQ(::chmod(page.c_str(), 0600), 0);
    }
  }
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
    auto saved = platform::WriteFileSafely(page, std::string(100000, 'x'));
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
  auto saved = platform::WriteFileSafely(dir / "folder.htm", "x");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().op, platform::Op::kCreate);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"folder.htm"}));
}

// What another program does to the page between our read and our rename.
struct Meddling {
  const char* name;
  std::function<void(const std::string& page)> act;
  const char* left;  // the page's bytes afterwards; null when the page is gone
};

TEST(SaveAgainstOtherWritersTest, AChangeMadeAfterTheReadIsNeverOverwritten) {
  const Meddling cases[] = {
      {"an editor saves the same length", [](const std::string& p) { WriteFile(p, "theirs"); },
       "theirs"},
      {"an appender adds a line",
       [](const std::string& p) {
         FILE* f = std::fopen(p.c_str(), "a");
         std::fputs("more\n", f);
         std::fclose(f);
       },
       "before\nmore\n"},
      {"an editor saves through a new file",
       [](const std::string& p) {
         WriteFile(p + ".new", "replaced");
         fs::rename(p + ".new", p);
       },
       "replaced"},
      {"the page is removed", [](const std::string& p) { fs::remove(p); }, nullptr},
      {"the page is moved away", [](const std::string& p) { fs::rename(p, p + ".moved"); },
       nullptr},
  };
  for (const Meddling& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string page = dir.Write("page.htm", "before\n");
    platform::FileStamp read_as;
    ASSERT_TRUE(platform::ReadFileBytes(page, &read_as));
    c.act(page);

    auto saved = platform::WriteFileSafely(page, "ours", {.sync = false, .read_as = &read_as});

    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().Describe(),
              "Cannot create file " + page + ": changed by another program while being rewritten");
    if (c.left != nullptr) {
      EXPECT_EQ(ReadFile(page), c.left);
    } else {
      EXPECT_FALSE(fs::exists(page)) << "a vanished page was created again";
    }
    for (const std::string& name : dir.List())
      EXPECT_EQ(name.find(".quillbrook-"), std::string::npos) << "left behind: " << name;
  }
}

TEST(SaveAgainstOtherWritersTest, AnUnchangedPageIsSaved) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", "before\n");
  platform::FileStamp read_as;
  ASSERT_TRUE(platform::ReadFileBytes(page, &read_as));
  ASSERT_TRUE(platform::WriteFileSafely(page, "ours", {.sync = false, .read_as = &read_as}));
  EXPECT_EQ(ReadFile(page), "ours");
}

std::string AclText(const std::string& path) {
  acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr)
    return "<no acl: " + std::string(std::strerror(errno)) + ">";
  char* text = ::acl_to_text(acl, nullptr);
  std::string out = text != nullptr ? text : "";
  ::acl_free(text);
  ::acl_free(acl);
  return out;
}

bool SetAcl(const std::string& path, const char* text, acl_type_t type) {
  acl_t acl = ::acl_from_text(text);
  if (acl == nullptr)
    return false;
  const bool ok = ::acl_set_file(path.c_str(), type, acl) == 0;
  ::acl_free(acl);
  return ok;
}

TEST(SaveAttributesTest, APagesOwnAclSurvivesTheSave) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", "old");
  ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
  if (!SetAcl(page, "u::rw-,u:65534:r--,g::r--,m::r--,o::---", ACL_TYPE_ACCESS))
    GTEST_SKIP() << "this file system holds no ACLs";
  const std::string before = AclText(page);

  ASSERT_TRUE(platform::WriteFileSafely(page, "new", {.sync = false}));

  EXPECT_EQ(ReadFile(page), "new");
  EXPECT_EQ(AclText(page), before);
}

TEST(SaveAttributesTest, AFoldersDefaultAclAddsNoReaderToAPageWithoutOne) {
  TempDir dir;
  const std::string page = dir.Write("site/page.htm", "secret");
  ASSERT_EQ(::chmod(page.c_str(), 0600), 0);
  const std::string bare = AclText(page);
  if (!SetAcl(dir / "site", "u::rwx,u:65534:rwx,g::r-x,m::rwx,o::r-x", ACL_TYPE_DEFAULT))
    GTEST_SKIP() << "this file system holds no ACLs";

  ASSERT_TRUE(platform::WriteFileSafely(page, "still secret", {.sync = false}));

  EXPECT_EQ(AclText(page), bare);
  struct stat st;
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(SaveAttributesTest, UserAttributesAreCopied) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", "old");
  if (::setxattr(page.c_str(), "user.origin", "windows", 7, 0) != 0)
    GTEST_SKIP() << "this file system holds no user attributes: " << std::strerror(errno);

  ASSERT_TRUE(platform::WriteFileSafely(page, "new", {.sync = false}));

  char value[32] = {};
  ASSERT_EQ(::getxattr(page.c_str(), "user.origin", value, sizeof value), 7);
  EXPECT_STREQ(value, "windows");
}

}  // namespace
