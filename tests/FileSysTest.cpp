/*
 * Checks file lookup regardless of letter case, whole-file reading, saving and renaming against
 * real files in a temporary folder. A typical test builds its own TempDir, calls one platform
 * function, then checks the result or error it returned and what the folder holds afterwards.
 * Comparing the full folder listing also catches temporary files left behind by a save. The file
 * size test runs its save in a child process, because such a limit binds the whole process.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/CasePaths.h"
#include "platform/PathText.h"
#include "platform/Process.h"
#include "platform/ReadFile.h"
#include "platform/Renames.h"
#include "platform/SafeSave.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

// Success gives an empty string, so comparing with an expected message also fails when the lookup
// finds a file it should not.
std::string ResolveError(const std::string& listed, const std::string& lowered) {
  platform::Result<std::string> found = platform::ResolveCaseInsensitive(listed, lowered);
  return found ? "" : found.error().Message();
}

TEST(ResolveTest, FindsTheListedFileWhateverTheCaseOfItsPath) {
  TempDir dir;
  dir.Write("Site/Dir/Page.Html", "x");
  dir.Write("other/lower.htm", "y");
  const std::string real = dir / "Site/Dir/Page.Html";
  struct Case {
    std::string listed, expected;
  };
  for (const Case& c : std::vector<Case>{
           {real, real},                                        // as listed
           {dir / "other/LOWER.HTM", dir / "other/lower.htm"},  // the lowercased path
           {dir / "SITE/DIR/PAGE.HTML", real},                  // folder by folder
           {dir / "sITe/dir/page.html", real},
       }) {
    // Only the part below the temporary folder is lowercased, because the folder's own path must
    // keep its spelling to be found on a case-sensitive file system.
    std::string lowered = dir.path() + platform::LowerCase(c.listed.substr(dir.path().size()));
    EXPECT_EQ(platform::ResolveCaseInsensitive(c.listed, lowered).value(), c.expected) << c.listed;
  }
}

TEST(ResolveTest, RefusesToGuessBetweenNamesThatDifferOnlyInCase) {
  TempDir dir;
  dir.Write("About.html", "1");
  dir.Write("ABOUT.html", "2");
  // Neither spelling passed here exists, so two files match equally well and the error has to list
  // both.
  std::string message = ResolveError(dir / "aBOUT.html", dir / "about.html");
  EXPECT_NE(message.find("Cannot open file " + (dir / "about.html")), std::string::npos);
  EXPECT_NE(message.find(dir / "About.html"), std::string::npos) << message;
  EXPECT_NE(message.find(dir / "ABOUT.html"), std::string::npos) << message;
}

TEST(ResolveTest, NoMatchNamesTheLowercasedPath) {
  TempDir dir;
  EXPECT_EQ(ResolveError(dir / "Missing/X.htm", dir / "missing/x.htm"),
            "Cannot open file " + (dir / "missing/x.htm"));
}

TEST(ReadFileBytesTest, RefusesAnythingButARegularFileAtOnce) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  // Opening a FIFO for plain blocking reads waits until a writer appears, so a reader that did not
  // guard against it would hang here instead of failing.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const char* name : {"folder", "fifo"}) {
    platform::Result<std::string> read = platform::ReadFileBytes(dir / name);
    ASSERT_FALSE(read) << name << " was read";
    EXPECT_EQ(read.error().Message(), "Cannot open file " + (dir / name));
    EXPECT_FALSE(read.error().Reason().empty());
  }
}

TEST(WriteFileSafelyTest, KeepsModeOwnerAndSymlinks) {
  TempDir dir;
  const std::string page = dir.Write("real/page.htm", "old");
  ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
  // Giving a file to another user needs root, so ownership is checked only then; other runs check
  // the mode alone.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(page.c_str(), 65534, 65534), 0);
  }
  fs::create_symlink("real/page.htm", dir / "link.htm");

  // The save goes through the link. Renaming a new file over the link itself would turn it into a
  // regular file and leave "old" in the real page.
  ASSERT_TRUE(platform::WriteFileSafely(dir / "link.htm", "new bytes"));

  EXPECT_TRUE(fs::is_symlink(dir / "link.htm"));
  EXPECT_EQ(ReadFile(page), "new bytes");
  struct stat st;
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  // The mask drops the file type bits but keeps setuid, setgid and sticky, so gaining one of those
  // would fail too.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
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
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exceeding the limit raises SIGXFSZ, which kills the process by default. Once it is ignored,
    // the write fails with EFBIG, which the save can report.
    platform::IgnoreFileSizeSignal();
    struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto saved = platform::WriteFileSafely(page, std::string(100000, 'x'));
    if (saved)
      ::_exit(3);
    // The child reports its verdict by exit code: 42 for the expected error, 3 for a save that
    // succeeded, 1 for any other error. _exit keeps destructors and exit handlers copied from the
    // parent from running in the child.
    const platform::Error& e = saved.error();
    ::_exit(e.op == platform::Op::kWrite && e.Message() == "Stream write error" &&
                    e.Reason() == "File too large"
                ? 42
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 42);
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

TEST(MoveFileNoReplaceTest, NeverReplacesAnotherFile) {
  TempDir dir;
  const std::string from = dir.Write("About.html", "upper");
  const std::string to = dir.Write("about.html", "lower");
  // A plain POSIX rename would silently replace the target; here it must fail with EEXIST and
  // leave both files as they were.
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
