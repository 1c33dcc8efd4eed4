// The entries of a folder held open: asked, linked, removed and renamed by name, never through
// a symbolic link at the name; folders made and opened there; the folders of a private store.
#include "platform/Entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "TempDir.h"
#include "platform/PathText.h"

namespace {

using platform::FileKind;
using platform::Op;
using testing_support::ReadFile;
using testing_support::TempDir;

// Fixture giving each test a fresh temporary folder and an open descriptor on it. The tests call
// the entry functions with that descriptor and a bare name, then check the outcome through full
// paths built from the same folder, so both views must agree.
class EntriesTest : public ::testing::Test {
 protected:
  // O_DIRECTORY makes the open fail unless the path is a folder, and O_CLOEXEC keeps the
  // descriptor out of programs the process may start.
  EntriesTest() : folder_(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  int fd() const { return folder_.get(); }
  // The first check guards the rest, since an error can be read only from a failed status. An
  // ASSERT leaves just this helper, so the calling test goes on after a failure here.
  static void ExpectError(const platform::Status& s, Op op, const std::string& path, int code) {
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().op, op);
    EXPECT_EQ(s.error().path, path);
    EXPECT_EQ(s.error().code, code) << s.error().Reason();
  }

  // Declared before the descriptor because members are initialized in declaration order, and
  // opening the folder needs its path.
  TempDir dir;
  platform::Fd folder_;
};

TEST_F(EntriesTest, StampsTheEntryItselfNotWhatALinkNames) {
  dir.Write("file", "abc");
  // Link targets are relative, so they are resolved from the folder holding the link: "link" leads
  // to "file", while "nowhere" is never made and leaves "dangling" without a target.
  ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    FileKind kind;
  };
  for (const Case& c : {Case{"file", FileKind::kFile}, Case{"link", FileKind::kLink},
                        Case{"dangling", FileKind::kLink}, Case{"fifo", FileKind::kOther}}) {
    // The last argument is the path to put in an error, not the one looked up; the lookup uses the
    // descriptor and the name. The failing case below gets "shown" back as its path.
    platform::Result<platform::FileStamp> st = platform::EntryStamp(fd(), c.name, "shown");
    ASSERT_TRUE(st) << c.name;
    EXPECT_EQ(platform::KindOf(st.value()), c.kind) << c.name;
    // A dangling link counts as existing, because the entry is there even though its target is
    // not.
    EXPECT_TRUE(platform::EntryExists(fd(), c.name)) << c.name;
    platform::Result<platform::FileStamp> by_path = platform::NameStamp(dir / c.name);
    ASSERT_TRUE(by_path) << c.name;
    // The stamp taken through the descriptor and the one taken by full path must identify the same
    // file, so for a link both have to describe the link.
    EXPECT_TRUE(by_path.value().SameFileAs(st.value())) << c.name;
  }
  EXPECT_EQ(platform::EntryStamp(fd(), "file", "").value().size, 3);
  EXPECT_EQ(platform::KindOf(platform::NameStamp(dir.path()).value()), FileKind::kFolder);

  EXPECT_FALSE(platform::EntryExists(fd(), "missing"));
  platform::Result<platform::FileStamp> missing = platform::EntryStamp(fd(), "missing", "shown");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().op, Op::kOpen);
  EXPECT_EQ(missing.error().path, "shown");
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(platform::NameStamp(dir / "missing").error().path, dir / "missing");
}

TEST_F(EntriesTest, LinksTheEntryItselfAndNeverReplaces) {
  dir.Write("file", "abc");
  ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
  // A hard link adds a second name for the same file, which is why the two stamps below must be
  // the same file rather than equal copies.
  ASSERT_TRUE(platform::LinkEntry(fd(), "file", fd(), "second", "s"));
  EXPECT_TRUE(platform::NameStamp(dir / "second")
                  .value()
                  .SameFileAs(platform::NameStamp(dir / "file").value()));
  // Following the link would make "link2" another name of the regular file; its kind shows that
  // the symbolic link itself got the second name.
  ASSERT_TRUE(platform::LinkEntry(fd(), "link", fd(), "link2", "s"));
  EXPECT_EQ(platform::KindOf(platform::NameStamp(dir / "link2").value()), FileKind::kLink)
      << "the link is linked, not what it names";
  dir.Write("taken", "other");
  // Linking onto a name in use fails with EEXIST, and the old contents are read back to show that
  // nothing was replaced.
  ExpectError(platform::LinkEntry(fd(), "file", fd(), "taken", "shown"), Op::kCreate, "shown",
              EEXIST);
  EXPECT_EQ(ReadFile(dir / "taken"), "other");
}

TEST_F(EntriesTest, RemovesAndRenamesEntriesNotWhatLinksName) {
  dir.Write("file", "abc");
  ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
  ASSERT_TRUE(platform::RemoveEntry(fd(), "link", "s"));
  EXPECT_FALSE(platform::Exists(dir / "link"));
  EXPECT_EQ(ReadFile(dir / "file"), "abc");
  // The name is gone after the first removal, so the same call now reports ENOENT.
  ExpectError(platform::RemoveEntry(fd(), "link", "shown"), Op::kRemove, "shown", ENOENT);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  // Removing an entry does not extend to folders, even empty ones: Linux answers EISDIR when a
  // folder is unlinked.
  ExpectError(platform::RemoveEntry(fd(), "folder", "shown"), Op::kRemove, "shown", EISDIR);

  dir.Write("new", "new bytes");
  // Unlike linking, renaming replaces what is at the target name: "file" held "abc" and now holds
  // the new bytes.
  ASSERT_TRUE(platform::RenameEntryOver(fd(), "new", "file", "s"));
  EXPECT_EQ(ReadFile(dir / "file"), "new bytes");
  EXPECT_FALSE(platform::Exists(dir / "new"));
  // The source name went away with the rename above, so repeating it finds nothing to move and
  // fails with ENOENT.
  ExpectError(platform::RenameEntryOver(fd(), "new", "file", "shown"), Op::kRename, "shown",
              ENOENT);
}

TEST_F(EntriesTest, MakesAndOpensFoldersFollowingNoLink) {
  ASSERT_TRUE(platform::MakeFolderEntry(fd(), "f", 0700, "s"));
  // The mask 07777 drops the file type bits from the mode and keeps the permission bits for
  // comparison.
  EXPECT_EQ(platform::NameStamp(dir / "f").value().mode & 07777, 0700u);
  ExpectError(platform::MakeFolderEntry(fd(), "f", 0700, "shown"), Op::kCreate, "shown", EEXIST);
  // With the flag set, a folder already there is success; without it, the same call just above is
  // EEXIST.
  EXPECT_TRUE(platform::MakeFolderEntry(fd(), "f", 0700, "s", /*existing_is_fine=*/true));

  platform::Result<platform::Fd> opened = platform::OpenFolderEntry(fd(), "f", "s");
  ASSERT_TRUE(opened);
  // Both sides are canonical paths, so the comparison holds even if the temporary folder is itself
  // reached through a link.
  EXPECT_EQ(platform::PathOfOpenFolder(opened.value().get(), "").value(),
            platform::CanonicalPath(dir / "f").value());

  ASSERT_EQ(::symlink("f", (dir / "to-f").c_str()), 0);
  // "to-f" leads to a real folder that could be opened, so the failure comes from the link at the
  // last name.
  platform::Result<platform::Fd> through = platform::OpenFolderEntry(fd(), "to-f", "shown");
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().op, Op::kOpen);
  EXPECT_EQ(through.error().path, "shown");
  EXPECT_FALSE(platform::OpenFolderNotLink(dir / "to-f"));
  EXPECT_TRUE(platform::OpenFolderNotLink(dir / "f"));
  // A folder reached through a link on the way, not at the last name, is opened.
  EXPECT_TRUE(platform::OpenFolderNotLink(dir / "to-f/."));
}

TEST_F(EntriesTest, MakesTheFoldersOfAPathEachWithTheMode) {
  ASSERT_TRUE(platform::MakeFolders(dir / "a/b/c", 0700));
  // The folders made on the way are checked as well as the last one, since all three must carry
  // the requested mode.
  for (const std::string& f : {dir / "a", dir / "a/b", dir / "a/b/c"})
    EXPECT_EQ(platform::NameStamp(f).value().mode & 07777, 0700u) << f;
  EXPECT_TRUE(platform::MakeFolders(dir / "a/b/c", 0700)) << "made already";
  dir.Write("file", "x");
  // "file" is a regular file in the middle of the path, so nothing can be made beneath it and the
  // system reports ENOTDIR.
  ExpectError(platform::MakeFolders(dir / "file/sub", 0700), Op::kCreate, dir / "file/sub",
              ENOTDIR);
}

TEST_F(EntriesTest, RemovesAFolderOfFilesButNotWhatItsLinksName) {
  dir.Write("run/journal", "records");
  dir.Write("run/k0", "kept");
  dir.Write("outside", "keep me");
  // The target is resolved from inside "run", so it names "outside" next to that folder. Removing
  // "run" has to drop this link and leave that file alone.
  ASSERT_EQ(::symlink("../outside", (dir / "run/k1").c_str()), 0);
  ASSERT_TRUE(platform::RemoveFolderOfFiles(dir / "run"));
  EXPECT_FALSE(platform::Exists(dir / "run"));
  EXPECT_EQ(ReadFile(dir / "outside"), "keep me");

  dir.Write("real/file", "x");
  ASSERT_EQ(::symlink("real", (dir / "link").c_str()), 0);
  const platform::Status through = platform::RemoveFolderOfFiles(dir / "link");
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().op, Op::kRemove);
  EXPECT_EQ(through.error().path, dir / "link");
  // Refusing a link where a folder is wanted can surface as either code, depending on which check
  // the system makes first.
  EXPECT_TRUE(through.error().code == ENOTDIR || through.error().code == ELOOP)
      << through.error().Reason();
  EXPECT_EQ(ReadFile(dir / "real/file"), "x");
  dir.Write("nested/sub/file", "x");
  // The removal does not descend: a folder inside stops it, and the error names that inner folder,
  // not the one passed in.
  ExpectError(platform::RemoveFolderOfFiles(dir / "nested"), Op::kRemove, dir / "nested/sub",
              EISDIR);
}

TEST_F(EntriesTest, CreatesOnlyNewFilesAndNeverThroughALink) {
  platform::Result<platform::Fd> made = platform::CreateFileEntry(fd(), "new", 0600, "s");
  ASSERT_TRUE(made);
  EXPECT_EQ(::write(made.value().get(), "ab", 2), 2);
  EXPECT_EQ(platform::NameStamp(dir / "new").value().mode & 07777, 0600u);
  platform::Result<platform::Fd> again = platform::CreateFileEntry(fd(), "new", 0600, "shown");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().op, Op::kCreate);
  EXPECT_EQ(again.error().path, "shown");
  EXPECT_EQ(again.error().code, EEXIST);
  // Creating through a dangling link would bring its target into being, so the absence of "target"
  // afterwards proves that the link was not followed.
  ASSERT_EQ(::symlink("target", (dir / "dangling").c_str()), 0);
  EXPECT_FALSE(platform::CreateFileEntry(fd(), "dangling", 0600, "s"));
  EXPECT_FALSE(platform::Exists(dir / "target")) << "the link was followed";

  platform::Result<platform::Fd> appended = platform::OpenForAppending(dir / "new", 0600);
  ASSERT_TRUE(appended);
  // The file already holds "ab", so reading "abcd" shows that this open neither truncated it nor
  // wrote from the start.
  EXPECT_EQ(::write(appended.value().get(), "cd", 2), 2);
  EXPECT_EQ(ReadFile(dir / "new"), "abcd");
  // Appending also makes a missing file, unlike the exclusive creation above, which insists on a
  // new name.
  ASSERT_TRUE(platform::OpenForAppending(dir / "fresh", 0600));
  EXPECT_TRUE(platform::Exists(dir / "fresh"));
  platform::Result<platform::Fd> through = platform::OpenForAppending(dir / "dangling", 0600);
  ASSERT_FALSE(through);
  // ELOOP is what the system reports when an open that forbids links meets one at the last name.
  EXPECT_EQ(through.error().code, ELOOP);
  EXPECT_FALSE(platform::Exists(dir / "target"));
}

}  // namespace
