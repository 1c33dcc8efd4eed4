// What sits at a path, the identity of files, removing a file, a path's canonical form; and
// what the process may use.
#include "platform/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "Child.h"
#include "TempDir.h"
#include "platform/Fd.h"
#include "platform/Process.h"
#include "vcl/core/Classes.h"

namespace {

namespace fs = std::filesystem;
using platform::FileKind;
using testing_support::ReadFile;
using testing_support::TempDir;

// Turns a lookup into a word, so that a failed comparison prints readable text. An empty optional
// means nothing was found; kinds without a word of their own leave the switch and become "other".
std::string KindText(const std::optional<platform::FileInfo>& info) {
  if (!info)
    return "nothing";
  switch (info->kind) {
    case FileKind::kFile:
      return "file";
    case FileKind::kFolder:
      return "folder";
    case FileKind::kLink:
      return "link";
    case FileKind::kOther:
      break;
  }
  return "other";
}

TEST(FileInfoTest, TheNameItselfOrWhereItLeads) {
  TempDir dir;
  dir.Write("page.htm", "p");
  fs::create_directory(dir / "folder");
  fs::create_symlink("page.htm", dir / "to-page");
  fs::create_directory_symlink("folder", dir / "to-folder");
  fs::create_symlink("nowhere", dir / "dangling");
  // One row per name: the kind of the entry itself, the kind of what it leads to, then the
  // expected answers of the three yes-or-no questions.
  struct Case {
    const char* name;
    const char* itself;
    const char* leads_to;
    bool folder_not_link, file_not_link, leads_to_folder;
  };
  // The two kinds differ for links alone. "to-folder" is a "link" by name and a "folder" by
  // target, so it leads to a folder yet is not a folder itself; "dangling" is a link that leads to
  // nothing.
  for (const Case& c : {
           Case{"page.htm", "file", "file", false, true, false},
           Case{"folder", "folder", "folder", true, false, true},
           Case{"to-page", "link", "file", false, false, false},
           Case{"to-folder", "link", "folder", false, false, true},
           Case{"dangling", "link", "nothing", false, false, false},
           Case{"missing", "nothing", "nothing", false, false, false},
       }) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    EXPECT_EQ(KindText(platform::InfoOfName(path)), c.itself);
    EXPECT_EQ(KindText(platform::InfoOfTarget(path)), c.leads_to);
    EXPECT_EQ(platform::IsFolderNotLink(path), c.folder_not_link);
    EXPECT_EQ(platform::IsRegularFileNotLink(path), c.file_not_link);
    EXPECT_EQ(platform::LeadsToFolder(path), c.leads_to_folder);
  }
}

TEST(FileIdSetTest, EachFileCountsOnceUnderAnyOfItsNames) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", "p");
  const std::string other = dir.Write("other.htm", "o");
  fs::create_hard_link(page, dir / "hard.htm");
  fs::create_symlink("page.htm", dir / "link.htm");
  platform::FileIdSet seen;
  // Insert answers true when the file was not in the set yet. The hard link shares the page's
  // inode and the symbolic link is followed to it, so both come back false.
  EXPECT_TRUE(seen.Insert(platform::InfoOfTarget(page)->id));
  EXPECT_FALSE(seen.Insert(platform::InfoOfTarget(dir / "hard.htm")->id));
  EXPECT_FALSE(seen.Insert(platform::InfoOfTarget(dir / "link.htm")->id));
  // Asked by name, the symbolic link is a file with an inode of its own, so it counts separately
  // from the page.
  EXPECT_TRUE(seen.Insert(platform::InfoOfName(dir / "link.htm")->id));  // the link itself
  platform::FileStamp stamp;
  // Reading the file also fills in its stamp, which goes into the set in place of a bare identity;
  // the plain identity of the same file is then found as a duplicate.
  ASSERT_TRUE(platform::ReadFileBytes(other, &stamp));
  EXPECT_TRUE(seen.Insert(stamp));
  EXPECT_FALSE(seen.Insert(platform::InfoOfTarget(other)->id));
  // The three are the page, the symbolic link itself and the other file.
  EXPECT_EQ(seen.size(), 3u);
  seen.Erase(platform::IdOf(stamp));
  EXPECT_FALSE(seen.Contains(platform::IdOf(stamp)));
  // Erasing by identity also forgets the version stored with the stamp, so the same stamp counts
  // as new again.
  EXPECT_TRUE(seen.Insert(stamp));
}

// An inode freed by a file that was replaced is soon given to a new one: a file with a known
// identity and another version is another file. Our own rename changes only the change time,
// so that does not make one.
TEST(FileIdSetTest, AFileWithAKnownInodeButAnotherVersionIsAnotherFile) {
  // The numbers are arbitrary; what matters is which fields each case changes from this starting
  // stamp.
  platform::FileStamp seen;
  seen.dev = 8;
  seen.ino = 1234;
  seen.size = 100;
  seen.mtime = {1700000000, 5};
  seen.ctime = {1700000000, 5};
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(platform::FileStamp& s);
    bool another;
  };
  const Case cases[] = {
      {"the same version", [](platform::FileStamp&) {}, false},
      {"renamed: only the change time moves", [](platform::FileStamp& s) { s.ctime.tv_sec += 9; },
       false},
      {"another size", [](platform::FileStamp& s) { s.size = 101; }, true},
      {"another modification time", [](platform::FileStamp& s) { s.mtime.tv_nsec = 6; }, true},
      {"another inode", [](platform::FileStamp& s) { s.ino = 1235; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FileIdSet set;
    ASSERT_TRUE(set.Insert(seen));
    platform::FileStamp now = seen;
    c.change(now);
    // With size 101 instead of 100 the identity is known but the version is not, so Insert returns
    // true. With just the change time moved by 9 seconds, it returns false.
    EXPECT_EQ(set.Insert(now), c.another);
    EXPECT_FALSE(set.Insert(now)) << "the version now in the set";
    // Adding another version does not displace the earlier one: both stay known under the same
    // inode.
    EXPECT_FALSE(set.Insert(seen)) << "the first version, still in the set";
    EXPECT_TRUE(set.Contains(platform::IdOf(now)));
  }
  platform::FileIdSet by_id;
  ASSERT_TRUE(by_id.Insert(platform::IdOf(seen)));
  platform::FileStamp other = seen;
  other.size = 7;
  // An entry made from an identity alone has no version to compare, so even a stamp with size 7
  // instead of 100 counts as already seen.
  EXPECT_FALSE(by_id.Insert(other)) << "a file known by its identity alone is any version of it";
}

TEST(RemoveFileTest, RemovesALinkNotItsTargetAndNamesWhatItCannotRemove) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", "p");
  fs::create_symlink("page.htm", dir / "link.htm");
  ASSERT_TRUE(platform::RemoveFile(dir / "link.htm"));
  // Asks about the link itself, because fs::exists would follow it.
  EXPECT_FALSE(fs::is_symlink(dir / "link.htm"));
  EXPECT_TRUE(fs::exists(page));
  fs::create_directory(dir / "folder");
  // Two ways to fail: nothing at the name, and a folder, which is not removed as a file.
  for (const std::string& path : {dir / "missing.htm", dir / "folder"}) {
    platform::Status removed = platform::RemoveFile(path);
    ASSERT_FALSE(removed) << path;
    EXPECT_EQ(removed.error().op, platform::Op::kRemove);
    // The message has the operation and the path; Describe, checked below, adds a colon and the
    // system's reason.
    EXPECT_EQ(vcl::MessageOf(removed.error()), "cannot remove " + path);
  }
  EXPECT_EQ(vcl::Describe(platform::RemoveFile(dir / "missing.htm").error()),
            "cannot remove " + (dir / "missing.htm") + ": No such file or directory");
}

// An open file is written whole; a write the device refuses fails naming no file, with the
// system's reason.
TEST(WriteAllTest, WritesEveryByteOrFailsWithTheReason) {
  TempDir dir;
  const std::string path = dir / "whole.bin";
  // 3 << 20 is 3,145,728 bytes, large enough to matter if a write is cut short. The zero byte
  // inside shows that the length comes from the string and not from a terminator.
  std::string bytes(3 << 20, 'x');
  bytes[12345] = '\0';
  {
    // O_EXCL requires a new file, and the inner scope ends the descriptor's life before the file
    // is read back.
    const platform::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    ASSERT_TRUE(platform::WriteAll(fd.get(), bytes));
  }
  EXPECT_EQ(ReadFile(path), bytes);

  // Linux's /dev/full accepts being opened but fails writes with ENOSPC, which gives a full disk
  // without filling one. Where it is absent, just the rest of this test is skipped.
  const platform::Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (!full)
    GTEST_SKIP() << "no /dev/full";
  const platform::Status written = platform::WriteAll(full.get(), "page");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().op, platform::Op::kWrite);
  EXPECT_EQ(written.error().code, ENOSPC);
  // WriteAll gets a descriptor and knows no path, so the text speaks of a stream instead of naming
  // a file.
  EXPECT_EQ(vcl::Describe(written.error()), "Stream write error: No space left on device");
}

TEST(CanonicalPathTest, FollowsLinksAndDropsDots) {
  TempDir dir;
  dir.Write("real/page.htm", "p");
  fs::create_directory_symlink("real", dir / "named");
  // The expected path is made canonical too, in case the temporary folder's own path contains a
  // link.
  const std::string real = fs::canonical(dir / "real/page.htm").string();
  // The path enters "real" through the link, steps back up to the temporary folder, enters again
  // and passes a dot, ending at the same page.
  platform::Result<std::string> found = platform::CanonicalPath(dir / "named/../named/./page.htm");
  ASSERT_TRUE(found);
  EXPECT_EQ(found.value(), real);
  // Every part of a path must exist to have a canonical form, so a missing last name is an ENOENT
  // error and not a guessed path.
  platform::Result<std::string> missing = platform::CanonicalPath(dir / "named/missing.htm");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().op, platform::Op::kOpen);
  EXPECT_EQ(missing.error().code, ENOENT);
}

// Run in a child, which may narrow its own limits for good.
TEST(ProcessLimitsTest, TheOpenFileLimitAndTheProcessorsToRunOnAreTheProcesss) {
  // The child lowers its limits and hands its findings back as text in a record; the checks run in
  // the parent, whose own limits stay as they were.
  testing_support::ChildOutcome child =
      testing_support::RunInChild(testing_support::Isolation::kNone, [] {
        testing_support::Record r;
        struct rlimit files;
        ::getrlimit(RLIMIT_NOFILE, &files);
        // Just the soft limit changes. The hard one keeps the value read above, so no privilege is
        // needed as long as it is at least 100.
        files.rlim_cur = 100;
        r["limit set"] = ::setrlimit(RLIMIT_NOFILE, &files) == 0 ? "yes" : "no";
        const std::optional<std::uint64_t> limit = platform::OpenFileLimit();
        r["limit"] = limit ? std::to_string(*limit) : "none";
        cpu_set_t one;
        CPU_ZERO(&one);
        // Picks the processor the child is running on, which is one it may use, so the narrowed
        // set is accepted and the expected count is 1.
        CPU_SET(static_cast<int>(::sched_getcpu()), &one);
        r["one processor"] = ::sched_setaffinity(0, sizeof one, &one) == 0 ? "yes" : "no";
        const std::optional<int> processors = platform::ProcessorsToRunOn();
        r["processors"] = processors ? std::to_string(*processors) : "none";
        return r;
      });
  // Checks first that the limit could be set; otherwise a wrong number below would say nothing
  // about the function under test.
  ASSERT_EQ(child.record["limit set"], "yes");
  EXPECT_EQ(child.record["limit"], "100");
  ASSERT_EQ(child.record["one processor"], "yes");
  EXPECT_EQ(child.record["processors"], "1");
}

// The soft limit goes up to the hard one, and a soft limit at the hard one stays.
TEST(ProcessLimitsTest, TheSoftOpenFileLimitIsRaisedToTheHardOne) {
  // The limits to start from: 64 under 512 must go up to 512, while 200 under 200 has no room and
  // must stay.
  struct LimitCase {
    rlim_t soft, hard;
  };
  for (const LimitCase c : {LimitCase{64, 512}, LimitCase{200, 200}}) {
    // Each case gets its own child, because an unprivileged process cannot raise a hard limit
    // again once it has lowered it.
    testing_support::ChildOutcome child =
        testing_support::RunInChild(testing_support::Isolation::kNone, [&] {
          testing_support::Record r;
          const struct rlimit set = {c.soft, c.hard};
          r["limit set"] = ::setrlimit(RLIMIT_NOFILE, &set) == 0 ? "yes" : "no";
          platform::RaiseOpenFileLimit();
          struct rlimit now;
          ::getrlimit(RLIMIT_NOFILE, &now);
          // The limits are read back from the system after the call, so the test sees its effect
          // and not a reported value.
          r["soft"] = std::to_string(now.rlim_cur);
          r["hard"] = std::to_string(now.rlim_max);
          return r;
        });
    ASSERT_EQ(child.record["limit set"], "yes");
    EXPECT_EQ(child.record["soft"], std::to_string(c.hard)) << c.soft;
    // The hard limit must come out unchanged: raising the soft one may not move the ceiling.
    EXPECT_EQ(child.record["hard"], std::to_string(c.hard)) << c.soft;
  }
}

}  // namespace
