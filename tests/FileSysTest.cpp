#include "vcl/FileSys.h"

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
#include "vcl/Classes.h"
#include "vcl/SysUtils.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

std::string ResolveError(const std::string& listed, const std::string& lowered) {
  try {
    vcl::ResolveCaseInsensitive(listed, lowered);
  } catch (const vcl::EFOpenError& e) {
    return e.what();
  }
  return "";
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
    std::string lowered = dir.path() + vcl::LowerCase(c.listed.substr(dir.path().size()));
    EXPECT_EQ(vcl::ResolveCaseInsensitive(c.listed, lowered), c.expected) << c.listed;
  }
}

TEST(ResolveTest, RefusesToGuessBetweenNamesThatDifferOnlyInCase) {
  TempDir dir;
  dir.Write("About.html", "1");
  dir.Write("ABOUT.html", "2");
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
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const char* name : {"folder", "fifo"}) {
    try {
      vcl::ReadFileBytes(dir / name);
      ADD_FAILURE() << name << " was read";
    } catch (const vcl::EFOpenError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file " + (dir / name));
      EXPECT_FALSE(e.Reason().empty());
    }
  }
}

TEST(WriteFileSafelyTest, KeepsModeOwnerAndSymlinks) {
  TempDir dir;
  const std::string page = dir.Write("real/page.htm", "old");
  ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(page.c_str(), 65534, 65534), 0);
  }
  fs::create_symlink("real/page.htm", dir / "link.htm");

  vcl::WriteFileSafely(dir / "link.htm", "new bytes");

  EXPECT_TRUE(fs::is_symlink(dir / "link.htm"));
  EXPECT_EQ(ReadFile(page), "new bytes");
  struct stat st;
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"link.htm", "real", "real/page.htm"}));
}

TEST(WriteFileSafelyTest, CreatesAMissingFile) {
  TempDir dir;
  vcl::WriteFileSafely(dir / "new.htm", "x");
  EXPECT_EQ(ReadFile(dir / "new.htm"), "x");
}

TEST(WriteFileSafelyTest, AFileSizeLimitFailsTheWriteAndLosesNothing) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", "the old page");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    vcl::IgnoreFileSizeSignal();
    struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      vcl::WriteFileSafely(page, std::string(100000, 'x'));
    } catch (const vcl::EWriteError& e) {
      ::_exit(std::string(e.what()) == "Stream write error" && e.Reason() == "File too large" ? 42
                                                                                              : 1);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(3);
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
  EXPECT_THROW(vcl::WriteFileSafely(dir / "folder.htm", "x"), vcl::EFCreateError);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"folder.htm"}));
}

TEST(MoveFileNoReplaceTest, NeverReplacesAnotherFile) {
  TempDir dir;
  const std::string from = dir.Write("About.html", "upper");
  const std::string to = dir.Write("about.html", "lower");
  EXPECT_EQ(vcl::MoveFileNoReplace(from, to), EEXIST);
  EXPECT_EQ(ReadFile(from), "upper");
  EXPECT_EQ(ReadFile(to), "lower");

  const std::string free_name = dir / "free.html";
  EXPECT_EQ(vcl::MoveFileNoReplace(from, free_name), 0);
  EXPECT_EQ(ReadFile(free_name), "upper");
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(vcl::MoveFileNoReplace(dir / "gone.html", dir / "x.html"), ENOENT);
}

}  // namespace
