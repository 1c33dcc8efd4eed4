#include "Harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace faults {

namespace {

namespace fs = std::filesystem;

// Longer than any case takes, even under the sanitizers on a busy machine.
constexpr unsigned kHangSeconds = 300;

std::string ReadAll(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    done += static_cast<size_t>(n);
  }
}

std::vector<char*> Argv(const std::vector<std::string>& args, std::vector<std::string>& storage) {
  storage.clear();
  storage.push_back(CliPath());
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

std::string Encode(const Record& record) {
  std::string out;
  for (const auto& [key, value] : record) {
    out += std::to_string(key.size()) + ":" + key + std::to_string(value.size()) + ":" + value;
  }
  return out;
}

Record Decode(const std::string& bytes) {
  Record record;
  size_t pos = 0;
  auto take = [&]() {
    size_t colon = bytes.find(':', pos);
    if (colon == std::string::npos)
      throw std::runtime_error("the child's record is cut short");
    size_t n = std::stoul(bytes.substr(pos, colon - pos));
    std::string s = bytes.substr(colon + 1, n);
    pos = colon + 1 + n;
    return s;
  };
  while (pos < bytes.size()) {
    std::string key = take();
    record[key] = take();
  }
  return record;
}

bool WriteSmallFile(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Enters a mount namespace of its own, whose mounts nobody else sees. An unprivileged user
// namespace is tried first; root may also make a mount namespace without one.
std::string EnterMountNamespace() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  std::string user_ns_error;
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
    WriteSmallFile("/proc/self/setgroups", "deny");
    if (!WriteSmallFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteSmallFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return std::string("cannot map the user into the new user namespace: ") +
             std::strerror(errno);
  } else {
    user_ns_error = std::strerror(errno);
    if (::unshare(CLONE_NEWNS) != 0)
      return "no mount namespace could be made (user namespace: " + user_ns_error +
             "; mount namespace: " + std::strerror(errno) + ")";
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
  return {};
}

}  // namespace

std::string CliPath() {
  return QB_CLI_PATH;
}

CliResult RunCli(const std::vector<std::string>& args, const CliOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<std::string> storage;
  std::vector<char*> argv = Argv(args, storage);
  pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // The command must ignore SIGXFSZ on its own; an ignored signal would be inherited.
    std::signal(SIGXFSZ, SIG_DFL);
    // A command that hangs (on a FIFO, say) is ended instead of blocking the test.
    ::alarm(kHangSeconds);
    if (options.file_size_limit != RLIM_INFINITY) {
      struct rlimit limit = {options.file_size_limit, options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        ::_exit(126);
    }
    if (options.as_nobody && !BecomeNobody().empty())
      ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  WriteAll(in_pipe[1], options.input);
  ::close(in_pipe[1]);
  CliResult result;
  // Standard output stays small in these tests; read it first, then standard error.
  result.out = ReadAll(out_pipe[0]);
  result.err = ReadAll(err_pipe[0]);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  return result;
}

pid_t StartCli(const std::vector<std::string>& args, const std::string& err_file) {
  std::vector<std::string> storage;
  std::vector<char*> argv = Argv(args, storage);
  pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ})
      std::signal(sig, SIG_DFL);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

std::vector<std::string> LeftoverTemps(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.find(".quillbrook-") != std::string::npos ||
        name.find(".rename-") != std::string::npos)
      found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string BecomeNobody() {
  if (::geteuid() != 0)
    return {};
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
      ::setresuid(kNobody, kNobody, kNobody) != 0)
    return std::string("cannot become nobody: ") + std::strerror(errno);
  return {};
}

ChildOutcome RunInChild(Isolation isolation, const std::function<Record()>& body) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::alarm(2 * kHangSeconds);
    Record record;
    try {
      std::string why;
      if (isolation == Isolation::kMountSpace)
        why = EnterMountNamespace();
      if (!why.empty())
        record["skip"] = why;
      else
        record = body();
    } catch (const std::exception& e) {
      record["child_exception"] = e.what();
    }
    WriteAll(pipe_fds[1], Encode(record));
    ::close(pipe_fds[1]);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string bytes = ReadAll(pipe_fds[0]);
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the test's child process died (status " + std::to_string(status) +
                             ")");
  ChildOutcome outcome;
  outcome.record = Decode(bytes);
  if (auto it = outcome.record.find("child_exception"); it != outcome.record.end())
    throw std::runtime_error("the test's child process failed: " + it->second);
  if (auto it = outcome.record.find("skip"); it != outcome.record.end()) {
    outcome.skipped = true;
    outcome.skip_reason = it->second;
  }
  return outcome;
}

std::string SetImmutable(const std::string& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return std::strerror(errno);
  int flags = 0;
  std::string error;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    error = std::strerror(errno);
  } else {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
      error = std::strerror(errno);
  }
  ::close(fd);
  return error;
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

LowerTempDir::LowerTempDir() {
  std::random_device random;
  const std::string base = fs::temp_directory_path().string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "/qb-faults-%08x", random());
    if (::mkdir((base + name).c_str(), 0700) == 0) {
      path_ = base + name;
      for (char& c : path_) {
        if (c >= 'A' && c <= 'Z')
          throw std::runtime_error("the temporary folder's path has capitals: " + path_);
      }
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder in " + base);
}

LowerTempDir::~LowerTempDir() {
  std::error_code ec;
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

void PutFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

std::string Difference(const std::string& got, const std::string& want) {
  if (got == want)
    return {};
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at])
    ++at;
  auto show = [at](const std::string& s) {
    std::string part = s.substr(at > 20 ? at - 20 : 0, 60), out;
    for (char c : part)
      out += (c == '\r')   ? std::string("\\r")
             : (c == '\n') ? std::string("\\n")
                           : std::string(1, c);
    return out;
  };
  return std::to_string(got.size()) + " bytes, expected " + std::to_string(want.size()) +
         "; they differ at byte " + std::to_string(at) + ": \"" + show(got) + "\" against \"" +
         show(want) + "\"";
}

std::string JoinLines(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts)
    out += (out.empty() ? "" : "\n") + p;
  return out;
}

}  // namespace faults
