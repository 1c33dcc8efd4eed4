/*
 * Runs a piece of a test in a forked child and carries back what it saw, with helpers that change
 * the user, mounts or file-size limit of the calling process. RunInChild enters a mount namespace
 * if asked, runs the body and sends its Record through a pipe as length-prefixed text, which the
 * parent decodes after the child has ended well. A skip or an exception travels in that record
 * under a reserved key. NobodyCannotReach builds on this because BecomeNobody cannot be undone,
 * while ActingAsNobody and FileSizeLimit restore the effective ids and the limit when destroyed.
 */
#include "Child.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "Pipes.h"

namespace testing_support {

namespace {

// Writes each key and value as length, colon, bytes: {"why": "no"} gives "3:why2:no". Counting
// bytes lets a value hold colons and NULs.
std::string Encode(const Record& record) {
  std::string out;
  for (const auto& [key, value] : record) {
    out += std::to_string(key.size()) + ":" + key + std::to_string(value.size()) + ":" + value;
  }
  return out;
}

// Reverses Encode. In "3:why2:no" the first take() leaves pos at 5, the second at 9, the size,
// which ends the loop.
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
    // The key is taken in its own statement because an assignment evaluates its right side first,
    // which would swap key and value.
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
  // Read before unshare: in a new user namespace the ids show as the overflow id until they are
  // mapped.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  std::string user_ns_error;
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
    // The kernel lets an unprivileged process write gid_map only after setgroups is denied.
    WriteSmallFile("/proc/self/setgroups", "deny");
    // For user 1000 this writes "0 1000 1": root inside stands for 1000 outside, for one id.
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
  // Without this, mounts inherited as shared in root's own namespace would still spread outside
  // it.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
  return {};
}

// The journals of runs made as nobody go to a folder of nobody's, beside the test program's
// own (TempDir.cpp): a store must belong to the user whose runs it keeps.
void UseNobodysJournalStore() {
  const char* own = std::getenv("XDG_STATE_HOME");
  if (own == nullptr)
    return;
  const std::string folder = std::string(own) + "-nobody";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return;
  if (::chown(folder.c_str(), kNobody, kNogroup) != 0)
    return;
  ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
}

}  // namespace

std::string BecomeNobody() {
  if (::geteuid() != 0)
    return {};
  UseNobodysJournalStore();
  // The user goes last, since without root the groups could no longer be changed. Setting the
  // saved ids too closes the way back.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
      ::setresuid(kNobody, kNobody, kNobody) != 0)
    return std::string("cannot become nobody: ") + std::strerror(errno);
  return {};
}

ActingAsNobody::ActingAsNobody(bool on) {
  if (!on || ::geteuid() != 0)
    return;
  if (const char* own = std::getenv("XDG_STATE_HOME"))
    own_store_ = own;
  UseNobodysJournalStore();
  if (::setgroups(0, nullptr) != 0 || ::setegid(kNogroup) != 0 || ::seteuid(kNobody) != 0)
    throw std::runtime_error(std::string("cannot act as nobody: ") + std::strerror(errno));
  switched_ = true;
}

ActingAsNobody::~ActingAsNobody() {
  if (!switched_)
    return;
  if (!own_store_.empty())
    ::setenv("XDG_STATE_HOME", own_store_.c_str(), 1);
  // Reverse order: the effective user must be root again before the group can be changed. The real
  // user id stayed 0, which permits this.
  if (::seteuid(0) != 0 || ::setegid(0) != 0) {
    // Whatever ran next would run as the wrong user; this is a child, the test sees it die.
    std::fprintf(stderr, "cannot act as root again: %s\n", std::strerror(errno));
    std::abort();
  }
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  if (bytes == RLIM_INFINITY)
    return;
  if (::getrlimit(RLIMIT_FSIZE, &before_) != 0)
    throw std::runtime_error("getrlimit failed");
  // Only the soft limit changes; keeping the hard one lets the destructor raise it again without
  // privilege.
  struct rlimit limit = {bytes, before_.rlim_max};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
    throw std::runtime_error(std::string("cannot limit the file size: ") + std::strerror(errno));
  set_ = true;
}

FileSizeLimit::~FileSizeLimit() {
  if (set_)
    ::setrlimit(RLIMIT_FSIZE, &before_);
}

std::string NobodyCannotReach(const std::string& path, int mode) {
  if (::geteuid() != 0)
    return {};
  // access() checks the real ids, so the effective-only switch of ActingAsNobody would not do
  // here.
  ChildOutcome outcome = RunInChild(Isolation::kNone, [&]() {
    Record r;
    if (std::string why = BecomeNobody(); !why.empty())
      r["why"] = why;
    else if (::access(path.c_str(), mode) != 0)
      r["why"] = "nobody cannot reach " + path + ": " + std::strerror(errno);
    return r;
  });
  return outcome.record["why"];
}

ChildOutcome RunInChild(Isolation isolation, const std::function<Record()>& body) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  // The child gets 600 seconds, twice what RunCliProcess allows, so a hung command is ended before
  // the child that waits for it.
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
      // An exception must not leave this block, or the child would carry on as a second copy of
      // the test program.
      record["child_exception"] = e.what();
    }
    WriteAll(pipe_fds[1], Encode(record));
    ::close(pipe_fds[1]);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // Read before waiting: a record larger than the pipe's buffer would otherwise block the child
  // for good.
  std::string bytes = ReadAll(pipe_fds[0]);
  ::close(pipe_fds[0]);
  int status = WaitFor(pid);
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

}  // namespace testing_support
