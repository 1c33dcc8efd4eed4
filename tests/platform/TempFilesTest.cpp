#include "platform/TempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "platform/FolderHandles.h"
#include "platform/Process.h"
#include "platform/ReadFile.h"
#include "platform/SafeSave.h"

namespace {

using testing_support::TempDir;

// A chain of folders below a TempDir, made one level at a time with mkdirat and openat, so that
// the deepest one's path can be longer than PATH_MAX, which no call taking a path accepts.
class DeepFolder {
 public:
  static constexpr size_t kNameLength = 200;

  DeepFolder(const TempDir& top, size_t length) : top_(top.path()) {
    fd_ = ::open(top.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    path_ = top.path();
    // Names of kNameLength bytes, the last one shorter so that the path is `length` long.
    while (fd_ >= 0 && path_.size() + 1 < length) {
      const std::string name(std::min(kNameLength, length - path_.size() - 1), 'd');
      if (::mkdirat(fd_, name.c_str(), 0700) != 0)
        break;
      const int below = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd_);
      fd_ = below;
      path_ += "/" + name;
    }
  }
  ~DeepFolder() {
    if (fd_ >= 0)
      ::close(fd_);
    const int top = ::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    RemoveTree(top, std::string(kNameLength, 'd'));
    ::close(top);
  }
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The names in the deepest folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    ForEachName(fd_, [&](const char* name) { names.push_back(name); });
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static void ForEachName(int dir, const std::function<void(const char*)>& each) {
    DIR* d = ::fdopendir(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d == nullptr)
      return;
    while (struct dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        each(e->d_name);
    }
    ::closedir(d);
  }
  // Removes `name` in `dir` and everything under it, by descriptor rather than by path.
  static void RemoveTree(int dir, const std::string& name) {
    const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) {
      std::vector<std::string> names;
      ForEachName(sub, [&](const char* n) { names.push_back(n); });
      for (const std::string& n : names) {
        if (::unlinkat(sub, n.c_str(), 0) != 0)
          RemoveTree(sub, n);
      }
      ::close(sub);
    }
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
  }

  std::string top_;
  std::string path_;
  int fd_ = -1;
};

// Runs `body` in a child process with the signal handler set up, and expects the child to end
// by the SIGTERM that `body` sends itself.
void RunUntilSignal(const std::function<void()>& body) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::RemoveTemporaryFileOnSignal();
    body();
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
}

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

// Once a run draws its token, every name made carries it, and only those are the run's; the
// next run's token is another.
TEST(TemporaryNameTest, NamesCarryTheRunsToken) {
  TempDir dir;
  const std::string first = platform::NewTemporaryToken();
  ASSERT_EQ(first.size(), 8u);
  std::vector<std::string> names;
  for (const char* tag : {"quillbrook", "rename", "link"}) {
    const std::string path = platform::UniqueSibling(dir / "Page.htm", tag).value();
    names.push_back(path.substr(path.rfind('/') + 1));
  }
  const std::string second = platform::NewTemporaryToken();
  EXPECT_NE(second, first);
  const std::string later = platform::UniqueSibling(dir / "Page.htm", "quillbrook").value();
  for (const std::string& name : names) {
    EXPECT_TRUE(platform::IsTemporaryNameOf(name, first)) << name;
    EXPECT_FALSE(platform::IsTemporaryNameOf(name, second)) << name;
  }
  EXPECT_TRUE(platform::IsTemporaryNameOf(later.substr(later.rfind('/') + 1), second)) << later;
  EXPECT_NE(names[0], names[1].substr(0, names[0].size())) << "the rest stays random";
  for (const std::string& name :
       {".Page.htm.quillbrook-" + first + "0123",
        "Page.htm.quillbrook-" + first + "0123456789abcdef", "." + first + "0123456789abcdef"})
    EXPECT_FALSE(platform::IsTemporaryNameOf(name, first)) << name;
  EXPECT_FALSE(platform::IsTemporaryNameOf(names[0], "")) << "an empty token names nothing";
}

// The names come from one key and counter per process: threads never pick the same one, and a
// forked child, which starts with its parent's key and counter, takes a key of its own rather
// than pick the names its parent picks next.
TEST(TemporaryNameTest, NoNameRepeatsAcrossThreadsOrAfterAFork) {
  TempDir dir;
  const auto name = [&] { return platform::UniqueSibling(dir / "p.htm", "quillbrook").value(); };
  std::vector<std::string> names;
  std::mutex mutex;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      std::vector<std::string> mine;
      for (int k = 0; k < 500; ++k)
        mine.push_back(name());
      std::lock_guard<std::mutex> lock(mutex);
      names.insert(names.end(), mine.begin(), mine.end());
    });
  }
  for (std::thread& t : threads)
    t.join();

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string picked;
    for (int k = 0; k < 8; ++k)
      picked += name() + "\n";
    const bool sent =
        ::write(pipe_fds[1], picked.data(), picked.size()) == static_cast<ssize_t>(picked.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  for (int k = 0; k < 8; ++k)
    names.push_back(name());
  std::string from_child;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    from_child.append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  size_t child_names = 0;
  for (size_t at = 0, end; (end = from_child.find('\n', at)) != std::string::npos; at = end + 1) {
    names.push_back(from_child.substr(at, end - at));
    ++child_names;
  }
  EXPECT_EQ(child_names, 8u);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end())
      << "a name was picked twice";
  for (const std::string& n : names)
    EXPECT_TRUE(platform::IsTemporaryName(n.substr(n.rfind('/') + 1))) << n;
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

// A pending temporary file is removed relative to its open folder, however long its path: a
// signal leaves none behind in a folder whose path is longer than PATH_MAX.
TEST(PendingTempsTest, ASignalRemovesAFileBelowAPathLongerThanPathMax) {
  const std::string name = ".page.html.quillbrook-0123456789abcdef01234567";
  struct Case {
    const char* what;
    std::function<void(int dir)> keep;
  };
  const Case cases[] = {
      {"the one pending file", [&](int dir) { platform::SetPendingTemp(dir, name); }},
      {"a save's slot", [&](int dir) { platform::AddPendingTemp(dir, name); }},
  };
  for (const Case& c : cases) {
    TempDir top;
    DeepFolder deep(top, PATH_MAX + 100);
    ASSERT_GT(deep.path().size(), static_cast<size_t>(PATH_MAX)) << c.what;
    RunUntilSignal([&] {
      const int fd = ::openat(deep.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0)
        ::_exit(2);
      c.keep(deep.fd());
      ::raise(SIGTERM);
    });
    EXPECT_EQ(deep.Names(), std::vector<std::string>()) << c.what;
  }
}

// The same for a save whose page's path is longer than PATH_MAX (its folder's is not, so that
// the folder can be opened for the run): the signal between writing the temporary file and
// putting it in place leaves the page as it was and no temporary file.
TEST(PendingTempsTest, ASignalDuringASaveAtAPathLongerThanPathMaxLeavesNoTemporaryFile) {
  TempDir top;
  DeepFolder deep(top, PATH_MAX - 150);
  const std::string name(DeepFolder::kNameLength, 'p');
  const std::string page = deep.path() + "/" + name;
  ASSERT_GT(page.size(), static_cast<size_t>(PATH_MAX));
  const int fd = ::openat(deep.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "old", 3), 3);
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  ::close(fd);
  platform::FileStamp read_as = platform::StampOf(st);
  read_as.named_directly = true;  // as a read of the page by its own name would give it

  RunUntilSignal([&] {
    platform::FolderHandles folders;
    platform::SaveOptions options;
    options.read_as = &read_as;
    options.folders = &folders;
    platform::Result<platform::PreparedSave> save = platform::PrepareSave(page, "new", options);
    if (!save || deep.Names().size() != 2)  // the page and its temporary file
      ::_exit(2);
    ::raise(SIGTERM);  // while the save is under way
  });
  EXPECT_EQ(deep.Names(), std::vector<std::string>{name});
}

}  // namespace
