// Files held open: bytes written whole, flushes and owners, their failures named; and a file
// copied with its status as it was before the copy read it.
#include "platform/OpenFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "TempDir.h"
#include "platform/Entries.h"
#include "platform/Place.h"

namespace {

using platform::Op;
using testing_support::ReadFile;
using testing_support::TempDir;

// The mode 0600 counts only when the flags hold O_CREAT. The result is not checked here, so a
// failed open shows up at the first call that uses the descriptor.
platform::Fd OpenAt(const std::string& path, int flags) {
  return platform::Fd(::open(path.c_str(), flags | O_CLOEXEC, 0600));
}

TEST(OpenFiles, WritesAllBytesAndNamesTheFileOnFailure) {
  TempDir dir;
  platform::Fd out = OpenAt(dir / "f", O_WRONLY | O_CREAT);
  // write(2) may take fewer bytes than it is given, so one mebibyte (1 << 20 = 1048576 bytes) is
  // compared whole after a single WriteAllTo.
  const std::string big(1 << 20, 'x');
  ASSERT_TRUE(platform::WriteAllTo(out.get(), big, "f"));
  ASSERT_TRUE(platform::FlushData(out.get(), "f"));
  ASSERT_TRUE(platform::FlushAll(out.get(), "f"));
  EXPECT_EQ(ReadFile(dir / "f"), big);
  EXPECT_EQ(platform::StampOfOpenFile(out.get(), "f").value().size, static_cast<off_t>(big.size()));

  // The descriptor is valid but open for reading, which write(2) answers with EBADF. The label
  // "shown" differs from the file's real name, so the error must carry the text the caller passed.
  platform::Fd read_only = OpenAt(dir / "f", O_RDONLY);
  const platform::Status refused = platform::WriteAllTo(read_only.get(), "y", "shown");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().op, Op::kWrite);
  EXPECT_EQ(refused.error().path, "shown");
  EXPECT_EQ(refused.error().code, EBADF);
  // No open descriptor has the number -1, so each of these calls fails with EBADF. A failed flush
  // or change of owner counts as a write, while the failed stamp below counts as an open.
  for (const platform::Status& s :
       {platform::FlushData(-1, "shown"), platform::FlushAll(-1, "shown"),
        platform::SetOwnerAndMode(-1, 0, 0, 0600, "shown")}) {
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().op, Op::kWrite);
    EXPECT_EQ(s.error().path, "shown");
    EXPECT_EQ(s.error().code, EBADF);
  }
  EXPECT_EQ(platform::StampOfOpenFile(-1, "shown").error().op, Op::kOpen);
}

TEST(OpenFiles, GivesTheOwnerAndMode) {
  TempDir dir;
  platform::Fd out = OpenAt(dir / "f", O_WRONLY | O_CREAT);
  // The owner and group are the caller's own, which needs no special rights. A change of owner can
  // clear the set-user-ID bit, so finding 04751 whole shows that the mode held after the owner was
  // set.
  ASSERT_TRUE(platform::SetOwnerAndMode(out.get(), ::geteuid(), ::getegid(), 04751, "f"));
  const platform::FileStamp st = platform::NameStamp(dir / "f").value();
  // The mask drops the file type, which shares st_mode with the permission, set-ID and sticky
  // bits.
  EXPECT_EQ(st.mode & 07777, 04751u);
  EXPECT_EQ(st.uid, ::geteuid());
}

class FileToCopyTest : public ::testing::Test {
 protected:
  // The name need not exist: the place of "missing" is still given, and only Open fails on it.
  platform::Place PlaceOf(const std::string& name) {
    return platform::PlaceOfName(dir / name).value();
  }
  TempDir dir;
};

TEST_F(FileToCopyTest, OpensOnlyARegularFileAtTheNameItself) {
  dir.Write("file", "abc");
  // The target is relative to the link's own folder, so the link leads to a good regular file. The
  // refusal can then only come from the link itself, with ELOOP.
  ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
  const platform::Result<platform::FileToCopy> link = platform::FileToCopy::Open(PlaceOf("link"));
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().code, ELOOP);
  const platform::Result<platform::FileToCopy> missing =
      platform::FileToCopy::Open(PlaceOf("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(missing.error().path, dir / "missing");
  platform::Result<platform::FileToCopy> file = platform::FileToCopy::Open(PlaceOf("file"));
  ASSERT_TRUE(file);
  EXPECT_TRUE(file.value().stamp().SameFileAs(platform::NameStamp(dir / "file").value()));
}

// The copy has the bytes, mode and times the file had when it was opened: the read of the copy
// does not move the access time it is given.
TEST_F(FileToCopyTest, CopiesTheBytesAndTheStatusAsOpened) {
  // The length 2 is needed because a plain literal would end at the NUL. The file is 200002 bytes
  // long, and a copy that took it for text would lose its end.
  const std::string bytes = std::string(200000, 'p') + std::string("\0\xFF", 2);
  dir.Write("file", bytes);
  ASSERT_EQ(::chmod((dir / "file").c_str(), 0604), 0);
  // The first entry is the access time and the second the modification time. All four numbers
  // differ, so swapped times or lost nanoseconds would show. They are set after the write, which
  // would move the modification time, and before Open, which records the status.
  const struct timespec times[2] = {{1000, 5}, {2000, 7}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "file").c_str(), times, 0), 0);
  platform::Result<platform::FileToCopy> file = platform::FileToCopy::Open(PlaceOf("file"));
  ASSERT_TRUE(file);
  platform::Fd out = OpenAt(dir / "copy", O_WRONLY | O_CREAT | O_EXCL);
  // The bytes go before the status, because writing to the copy moves its modification time and
  // would undo the times given to it.
  ASSERT_TRUE(file.value().CopyBytesTo(out.get(), "copy"));
  ASSERT_TRUE(file.value().GiveStatusTo(out.get(), dir / "file", "copy"));
  out.Reset();
  struct stat st;
  ASSERT_EQ(::lstat((dir / "copy").c_str(), &st), 0);  // before reading it moves its access time
  EXPECT_EQ(ReadFile(dir / "copy"), bytes);
  // OpenAt created the copy with at most 0600, so the read bit for others in 0604 can only come
  // from GiveStatusTo.
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(st.st_atim.tv_sec, 1000);
  EXPECT_EQ(st.st_atim.tv_nsec, 5);
  EXPECT_EQ(st.st_mtim.tv_sec, 2000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 7);

  platform::Fd read_only = OpenAt(dir / "copy", O_RDONLY);
  platform::Result<platform::FileToCopy> again = platform::FileToCopy::Open(PlaceOf("file"));
  ASSERT_TRUE(again);
  // The source can be read and only the target refuses, so the error must say write and carry the
  // target's label, not the source's path.
  const platform::Status refused = again.value().CopyBytesTo(read_only.get(), "shown");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().op, Op::kWrite);
  EXPECT_EQ(refused.error().path, "shown");
}

}  // namespace
