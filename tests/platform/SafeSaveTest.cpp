// The safe save: a new file beside the page, renamed over it, keeping what the page had; the
// cases that hold for both ways of saving run on each (EachSavePathTest).
#include "platform/SafeSave.h"

#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Child.h"
#include "Saves.h"
#include "TempDir.h"
#include "platform/FolderHandles.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/ReadFile.h"
#include "platform/TempFiles.h"
#include "vcl/core/Classes.h"

namespace {

using testing_support::WriteFile;

namespace fs = std::filesystem;
using testing_support::ChildOutcome;
using testing_support::FileSizeLimit;
using testing_support::Isolation;
using testing_support::kNobody;
using testing_support::kNogroup;
using testing_support::Leftovers;
using testing_support::ReadFile;
using testing_support::Record;
using testing_support::RunInChild;
using testing_support::TempDir;

// The save goes through a link: the link must stay a link, and the file it points to gets the new
// bytes.
TEST(WriteFileSafelyTest, KeepsModeOwnerAndSymlinks) {
  TempDir dir;
  const std::string page = dir.Write("real/page.htm", "old");
  ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
  // Giving a file to another user takes privilege, so the owner and group are changed and checked
  // only when running as root.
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
  // The mask drops the file type, so 0100640 becomes 0640 and can be compared with what chmod was
  // given.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNogroup);
  }
  // The exact list also shows that no temporary file stays behind, either beside the link or
  // beside the page.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"link.htm", "real", "real/page.htm"}));
}

// The new file is created with as much of the page's mode as is safe before its owner is set,
// and the mode is set afterwards only where it still differs: under a narrow umask, for a
// group with more rights than others, and for the set-ID bits.
TEST(WriteFileSafelyTest, EveryModeSurvivesTheSaveUnderAnyUmask) {
  TempDir dir;
  for (const mode_t umask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    // Ten modes under each of three umasks make thirty saves. Under umask 077, for example, a file
    // created with 0644 starts as 0600 and has to be given its other bits afterwards.
    for (const mode_t mode : {0644, 0600, 0640, 0604, 0755, 0444, 0000, 04755, 02750, 01777}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", umask " + std::to_string(umask));
      const std::string page = dir.Write("page.htm", "old");
      ASSERT_EQ(::chmod(page.c_str(), mode), 0);
      const mode_t before = ::umask(umask);
      // The result is kept and asserted later, because a failing ASSERT returns at once and would
      // leave the changed umask in force for the whole process.
      const bool saved = static_cast<bool>(platform::WriteFileSafely(page, "new", {.sync = false}));
      ::umask(before);
      ASSERT_TRUE(saved);
      struct stat st;
      ASSERT_EQ(::stat(page.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
      EXPECT_EQ(ReadFile(page), "new");
      // Gives the owner write permission back, since the next round writes the same file again and
      // could be refused after a mode such as 0444 or 0000.
      ASSERT_EQ(::chmod(page.c_str(), 0600), 0);
    }
  }
}

TEST(WriteFileSafelyTest, CreatesAMissingFile) {
  TempDir dir;
  // No stamp is passed here, so a missing page is simply created. When a stamp of an earlier read
  // is given, a page that has vanished is an error instead.
  ASSERT_TRUE(platform::WriteFileSafely(dir / "new.htm", "x"));
  EXPECT_EQ(ReadFile(dir / "new.htm"), "x");
}

TEST(WriteFileSafelyTest, AFileSizeLimitFailsTheWriteAndLosesNothing) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", "the old page");
  // A size limit and the way a signal is handled belong to the whole process, so both are set in a
  // child. The child returns its findings as text and the parent asserts on them.
  ChildOutcome child = RunInChild(Isolation::kNone, [&]() {
    // A write beyond the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG, "File too large", so this has to come before the save.
    platform::IgnoreFileSizeSignal();
    FileSizeLimit limit(4096);
    // 100000 bytes are far above the limit of 4096, so the failure comes while the new file is
    // being written and before it can take the page's name.
    auto saved = platform::WriteFileSafely(page, std::string(100000, 'x'));
    Record r;
    r["saved"] = saved ? "yes" : "no";
    if (!saved) {
      r["write error"] = saved.error().op == platform::Op::kWrite ? "yes" : "no";
      r["message"] = vcl::MessageOf(saved.error());
      r["reason"] = saved.error().Reason();
    }
    return r;
  });
  EXPECT_EQ(child.record["saved"], "no");
  EXPECT_EQ(child.record["write error"], "yes");
  EXPECT_EQ(child.record["message"], "Stream write error");
  EXPECT_EQ(child.record["reason"], "File too large");
  EXPECT_EQ(ReadFile(page), "the old page");
  // Whatever part of the new file was written must be gone again.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"page.htm"}));
}

TEST(WriteFileSafelyTest, ANonRegularTargetIsRefused) {
  TempDir dir;
  fs::create_directory(dir / "folder.htm");
  auto saved = platform::WriteFileSafely(dir / "folder.htm", "x");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().op, platform::Op::kCreate);
  // The refusal must leave nothing beside the folder, not even a temporary file.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"folder.htm"}));
}

TEST(SaveAgainstOtherWritersTest, AnUnchangedPageIsSaved) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", "before\n");
  platform::FileStamp read_as;
  ASSERT_TRUE(platform::ReadFileBytes(page, &read_as));
  // The stamp is passed by address, so it must outlive the call. Here it still matches the page,
  // which shows that the check lets an untouched page through.
  ASSERT_TRUE(platform::WriteFileSafely(page, "ours", {.sync = false, .read_as = &read_as}));
  EXPECT_EQ(ReadFile(page), "ours");
}

// A failure comes back as text in place of the ACL, so it shows up in the output of a failed
// comparison.
std::string AclText(const std::string& path) {
  acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr)
    return "<no acl: " + std::string(std::strerror(errno)) + ">";
  // The library allocates this text, so it is copied into a string before acl_free releases it;
  // the ACL needs an acl_free of its own.
  char* text = ::acl_to_text(acl, nullptr);
  std::string out = text != nullptr ? text : "";
  ::acl_free(text);
  ::acl_free(acl);
  return out;
}

// False covers both a text that cannot be parsed and a file system that refuses the ACL. The type
// selects the file's own access ACL or the default ACL that a folder hands to new entries.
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
  // The entry for user 65534 has no place in the nine permission bits, so a save that copied only
  // the mode would lose it.
  if (!SetAcl(page, "u::rw-,u:65534:r--,g::r--,m::r--,o::---", ACL_TYPE_ACCESS))
    GTEST_SKIP() << "this file system holds no ACLs";
  // The ACL is read back and not compared with the text above, because the library writes entries
  // in its own form.
  const std::string before = AclText(page);

  ASSERT_TRUE(platform::WriteFileSafely(page, "new", {.sync = false}));

  EXPECT_EQ(ReadFile(page), "new");
  EXPECT_EQ(AclText(page), before);
}

TEST(SaveAttributesTest, UserAttributesAreCopied) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", "old");
  // 7 is the length of "windows" without its ending NUL, so the stored value has no terminator.
  if (::setxattr(page.c_str(), "user.origin", "windows", 7, 0) != 0)
    GTEST_SKIP() << "this file system holds no user attributes: " << std::strerror(errno);

  ASSERT_TRUE(platform::WriteFileSafely(page, "new", {.sync = false}));

  // The buffer starts out as zeros, which ends the 7 bytes read into it and lets them be compared
  // as a string.
  char value[32] = {};
  ASSERT_EQ(::getxattr(page.c_str(), "user.origin", value, sizeof value), 7);
  EXPECT_STREQ(value, "windows");
}

// The two ways a save is made: whole (WriteFileSafely), or in the steps of a batch
// (PrepareSave, FlushPrepared, Commit) in folders opened once for the run.
enum class SavePath { kWhole, kSteps };

class EachSavePathTest : public testing::TestWithParam<SavePath> {
 protected:
  // Saves as the parameter's path does. `meanwhile` runs once the save is under way: before
  // the whole save, or between writing the new file and committing it.
  platform::Result<platform::SaveNotes> Save(const std::string& page, std::string_view bytes,
                                             platform::SaveOptions options,
                                             const std::function<void()>& meanwhile = {}) {
    // WriteFileSafely is a single call with no point to step in, so the change is made just before
    // it. The steps take `meanwhile` along and run it between writing and committing.
    if (GetParam() == SavePath::kWhole) {
      if (meanwhile)
        meanwhile();
      return platform::WriteFileSafely(page, bytes, options);
    }
    return testing_support::SaveInSteps(page, bytes, options, folders_, meanwhile);
  }

  // Belongs to the fixture, so folders stay open from one Save to the next within a test, and each
  // test starts with none.
  platform::FolderHandles folders_;
};

// What another program does to the page between our read and our rename.
struct Meddling {
  const char* name;
  std::function<void(const std::string& page)> act;
  const char* left;  // the page's bytes afterwards; null when the page is gone
};

TEST_P(EachSavePathTest, AChangeMadeAfterTheReadIsNeverOverwritten) {
  // The rows differ in what gives the change away: a new file renamed in has another inode, a
  // chmod leaves the bytes alone and moves the mode and change time, and a page removed or moved
  // away leaves nothing to compare.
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
      {"the mode is changed", [](const std::string& p) { ::chmod(p.c_str(), 0600); }, "before\n"},
      {"the page is removed", [](const std::string& p) { fs::remove(p); }, nullptr},
      {"the page is moved away", [](const std::string& p) { fs::rename(p, p + ".moved"); },
       nullptr},
      {"a folder takes its place",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       nullptr},
  };
  for (const Meddling& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string page = dir.Write("page.htm", "before\n");
    platform::FileStamp read_as;
    // The stamp is taken before the meddling on either path, so the save has to notice the
    // difference by itself.
    ASSERT_TRUE(platform::ReadFileBytes(page, &read_as));

    auto saved = Save(page, "ours", {.sync = false, .read_as = &read_as}, [&] { c.act(page); });

    ASSERT_FALSE(saved);
    // All seven kinds of change give the same message, including those where the page is gone or
    // has become a folder.
    EXPECT_EQ(vcl::Describe(saved.error()),
              "Cannot create file " + page + ": changed by another program while being rewritten");
    // A null `left` covers two outcomes: the name is free and must stay so, or the folder put
    // there still stands and there are no bytes to compare.
    if (c.left != nullptr) {
      EXPECT_EQ(ReadFile(page), c.left);
    } else if (!fs::is_directory(page)) {
      EXPECT_FALSE(fs::exists(page)) << "a vanished page was created again";
    }
    // The full list is not compared here because the meddling may leave files of its own, such as
    // page.htm.moved.
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
  }
}

TEST_P(EachSavePathTest, AFoldersDefaultAclAddsNoReaderToAPageWithoutOne) {
  TempDir dir;
  const std::string page = dir.Write("site/page.htm", "secret");
  const std::string other = dir.Write("plain/page.htm", "plain");
  ASSERT_EQ(::chmod(page.c_str(), 0600), 0);
  // Recorded before the folder gets its default ACL. The page already exists, and a default ACL
  // applies only to entries created later, so the page itself is not changed by it.
  const std::string bare = AclText(page);
  // A new file made in this folder inherits the entry for user 65534. The save makes such a file
  // beside the page, so it has to drop what was inherited or the private page would gain an entry
  // it never had.
  if (!SetAcl(dir / "site", "u::rwx,u:65534:rwx,g::r-x,m::rwx,o::r-x", ACL_TYPE_DEFAULT))
    GTEST_SKIP() << "this file system holds no ACLs";

  for (int round = 0; round < 2; ++round) {  // the steps' folder opened, then reused
    // Each save puts a new file in the page's place, so the second round starts from the result of
    // the first and would show an entry that slipped in.
    ASSERT_TRUE(Save(page, "still secret", {.sync = false}));
    ASSERT_TRUE(Save(other, "plain", {.sync = false}));
    EXPECT_EQ(AclText(page), bare);
    struct stat st;
    ASSERT_EQ(::stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  if (GetParam() == SavePath::kSteps) {
    // Two rounds in two folders are four saves but only two opens, so the second round reused both
    // handles. The whole save does not use these handles, hence the condition.
    EXPECT_EQ(folders_.opens(), 2);
  }
}

// The backup a save keeps first (SaveOptions::keep_old_as): the old bytes as given, with the
// page's owner, group, mode, ACL and attributes, in place of whatever sat at its name.
TEST_P(EachSavePathTest, KeepsTheGivenOldBytesAsABackupWithThePagesRights) {
  struct AtBackupName {
    const char* name;
    std::function<void(const TempDir& dir, const std::string& backup)> put;
  };
  const AtBackupName cases[] = {
      {"nothing", [](const TempDir&, const std::string&) {}},
      {"an earlier backup", [](const TempDir&, const std::string& b) { WriteFile(b, "earlier"); }},
      {"a link to another file, which is not followed",
       [](const TempDir& dir, const std::string& b) {
         // The link's text is relative and resolves in the backup's own folder, so writing through
         // it would change victim.txt.
         WriteFile(dir / "victim.txt", "victim");
         fs::create_symlink("victim.txt", b);
       }},
      {"a dangling link",
       [](const TempDir&, const std::string& b) { fs::create_symlink("nowhere.txt", b); }},
  };
  for (const AtBackupName& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string page = dir.Write("page.htm", "old on disk");
    const std::string backup = page + "~";
    ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(page.c_str(), kNobody, kNogroup), 0);
    }
    // The ACL is set after chmod, since a later chmod would rewrite its mask. Its owner, mask and
    // other entries give rw-, r-- and ---, so the mode still reads 0640 below.
    const bool acl = SetAcl(page, "u::rw-,u:65534:r--,g::r--,m::r--,o::---", ACL_TYPE_ACCESS);
    // Whether the ACL and the attribute could be set is remembered, not made a reason to skip, so
    // the rest of the test runs on file systems that lack them.
    const bool xattr = ::setxattr(page.c_str(), "user.origin", "windows", 7, 0) == 0;
    c.put(dir, backup);

    // The bytes given, not the page's: the page is not read again.
    auto saved = Save(page, "new", {.sync = true, .keep_old_as = &backup, .old_bytes = "as read"});

    ASSERT_TRUE(saved) << vcl::Describe(saved.error());
    EXPECT_EQ(ReadFile(page), "new");
    EXPECT_FALSE(fs::is_symlink(backup));
    EXPECT_EQ(ReadFile(backup), "as read");
    struct stat st;
    // lstat looks at the entry itself; stat would follow a link and report its target as a regular
    // file.
    ASSERT_EQ(::lstat(backup.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
      EXPECT_EQ(st.st_uid, kNobody);
      EXPECT_EQ(st.st_gid, kNogroup);
    }
    if (acl) {
      // The page has been replaced by now as well, so this compares two new files that should both
      // carry the old page's ACL.
      EXPECT_EQ(AclText(backup), AclText(page));
    }
    if (xattr) {
      char value[32] = {};
      ASSERT_EQ(::getxattr(backup.c_str(), "user.origin", value, sizeof value), 7);
      EXPECT_STREQ(value, "windows");
    }
    // Only the case with the link to another file creates this one.
    if (fs::exists(dir / "victim.txt")) {
      EXPECT_EQ(ReadFile(dir / "victim.txt"), "victim");
    }
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
  }
}

TEST_P(EachSavePathTest, ABackupThatCannotBeMadeLeavesThePageUntouched) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", "old");
  const std::string backup = page + "~";
  // A file cannot be renamed over a folder, so a folder at the backup's name makes the backup fail
  // while the page itself could still be saved.
  fs::create_directory(backup);
  platform::FileStamp read_as;
  ASSERT_TRUE(platform::ReadFileBytes(page, &read_as));

  auto saved =
      Save(page, "new",
           {.sync = false, .read_as = &read_as, .keep_old_as = &backup, .old_bytes = "old"});

  ASSERT_FALSE(saved);
  // The error names the backup and not the page, so the user can tell which of the two files stood
  // in the way.
  EXPECT_EQ(vcl::Describe(saved.error()), "Cannot create file " + backup + ": Is a directory");
  EXPECT_EQ(ReadFile(page), "old");
  // The folder must stay empty: the backup may not end up inside it instead.
  EXPECT_TRUE(fs::is_empty(backup));
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
}

TEST_P(EachSavePathTest, NoBackupIsMadeOfAPageChangedSinceItWasRead) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", "old");
  const std::string backup = page + "~";
  platform::FileStamp read_as;
  ASSERT_TRUE(platform::ReadFileBytes(page, &read_as));
  // The page changes before Save is called, so both paths meet a stamp that is already out of
  // date.
  WriteFile(page, "theirs, longer");

  auto saved =
      Save(page, "new",
           {.sync = false, .read_as = &read_as, .keep_old_as = &backup, .old_bytes = "old"});

  ASSERT_FALSE(saved);
  EXPECT_EQ(vcl::Describe(saved.error()),
            "Cannot create file " + page + ": changed by another program while being rewritten");
  EXPECT_EQ(ReadFile(page), "theirs, longer");
  // The bytes offered as the backup are "old", which the page no longer holds, so the stamp has to
  // be checked before a backup appears at its name.
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
}

// The first argument, the prefix, is left empty, so test names begin with the fixture and end with
// the name of the path.
INSTANTIATE_TEST_SUITE_P(, EachSavePathTest, testing::Values(SavePath::kWhole, SavePath::kSteps),
                         [](const testing::TestParamInfo<SavePath>& instance) {
                           // gtest wants these names unique and made of letters, digits and
                           // underscores; without this function the two runs would be numbered 0
                           // and 1.
                           return instance.param == SavePath::kWhole ? "WriteFileSafely"
                                                                     : "PrepareFlushCommit";
                         });

}  // namespace
