#include "TempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

bool HasCapitals(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Every test program keeps the journals of the runs it makes in a folder of its own, removed
// when the program ends: no test writes into the home folder of the user running the tests,
// and no journal keeps the pages of a removed test site alive. A test that needs another
// place sets XDG_STATE_HOME itself, or gives --journal.
class TestJournalStore {
 public:
  TestJournalStore() : owner_(::getpid()) {
    char folder[] = "/tmp/qb-test-state-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
      return;
    folder_ = folder;
    ::setenv("XDG_STATE_HOME", folder, 1);
  }
  ~TestJournalStore() {
    // A child process forked by a test ends without removing its parent's folder.
    if (!folder_.empty() && ::getpid() == owner_) {
      std::error_code ignored;
      fs::remove_all(folder_, ignored);
      fs::remove_all(folder_ + "-nobody", ignored);  // the runs made as nobody (Child.cpp)
    }
  }

 private:
  pid_t owner_;
  std::string folder_;
};

const TestJournalStore test_journal_store;

}  // namespace

TempDir::TempDir(Reach reach) {
  std::string base = "/tmp";
  if (reach == Reach::kOwner) {
    base = fs::temp_directory_path().string();
    while (base.size() > 1 && base.back() == '/')
      base.pop_back();
    if (HasCapitals(base))
      base = "/tmp";
  }
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "/qb-test-%08x", random());
    const std::string path = base + name;
    if (::mkdir(path.c_str(), 0700) == 0) {
      path_ = path;
      // The mode is set apart from mkdir, which the umask would narrow.
      if (reach == Reach::kOthers && ::chmod(path_.c_str(), 0755) != 0)
        throw std::runtime_error("cannot open " + path_ + " to others: " + std::strerror(errno));
      return;
    }
    if (errno != EEXIST)
      break;
  }
  throw std::runtime_error("cannot make a temporary folder in " + base + ": " +
                           std::strerror(errno));
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back write access and take off the immutable attribute first, so that a test that
  // made a folder read-only or a file immutable still cleans up.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_symlink(ec))
      continue;
    if (it->is_directory(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    else if (it->is_regular_file(ec))
      SetImmutable(it->path().string(), false);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::string path = *this / name;
  WriteFile(path, bytes);
  return path;
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(path_)) {
    names.push_back(e.path().lexically_relative(path_).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  // Copied a buffer at a time: a character at a time took seconds for a few megabytes in the
  // sanitizer build.
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string SetImmutable(const std::string& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return std::strerror(errno);
  int flags = 0;
  std::string error;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    error = std::strerror(errno);
  } else if (((flags & FS_IMMUTABLE_FL) != 0) != on) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
      error = std::strerror(errno);
  }
  ::close(fd);
  return error;
}

}  // namespace testing_support
