#include "platform/TempFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <vector>

#include <string>

#include "TempDir.h"
#include "platform/Process.h"

namespace {

using testing_support::TempDir;

TEST(TemporaryNameTest, OnlyOurOwnTemporaryNamesAreRecognised) {
  TempDir dir;
  const std::string save = platform::UniqueSibling(dir / "Index.html", "quillbrook").value();
  const std::string rename = platform::UniqueSibling(dir / "Index.html", "rename").value();
  const std::string link = platform::UniqueSibling(dir / "Index.html", "link").value();
  struct Case {
    std::string name;
    bool ours;
  };
  const Case cases[] = {
      {save.substr(save.rfind('/') + 1), true},
      {rename.substr(rename.rfind('/') + 1), true},
      {link.substr(link.rfind('/') + 1), true},
      {".index.html.links-0123456789ab", false},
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
  const std::string a = platform::UniqueSibling(dir / "p.htm", "quillbrook").value();
  const std::string b = platform::UniqueSibling(dir / "p.htm", "quillbrook").value();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size() - a.rfind('-') - 1, 24u) << a;
}

// A signal between the two steps of a case-only rename puts the file back under its name.
TEST(PendingRenameTest, ASignalMidRenameMovesTheFileBack) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2}) {
    TempDir dir;
    dir.Write("Page.HTM", "x");
    const std::string temp = ".Page.HTM.rename-0123456789abcdef01234567";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
      platform::RemoveTemporaryFileOnSignal();
      platform::SetPendingRename(folder, temp, "Page.HTM");
      ::renameat(folder, "Page.HTM", folder, temp.c_str());
      ::raise(sig);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sigabbrev_np(sig);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"Page.HTM"}) << sigabbrev_np(sig);
  }
}

}  // namespace
