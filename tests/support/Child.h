// A piece of a test run in a child process of its own: in its own mount namespace, under a
// file-size limit, or as the unprivileged user nobody, so that none of it touches the test
// program itself.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

namespace testing_support {

// The user id and group id of nobody.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// A child process that hangs is ended by SIGALRM after this long: longer than any case takes,
// even under the sanitizers on a busy machine.
constexpr unsigned kHangSeconds = 300;

// Drops this process to nobody for good when it runs as root. Returns "" or why it could not.
std::string BecomeNobody();

// While it lives, the process acts as nobody (the effective ids only, so that root can look at
// the result afterwards) when it runs as root and `on` is set. Throws when the ids cannot be
// changed. Meant for a child process: the supplementary groups are dropped for good.
class ActingAsNobody {
 public:
  explicit ActingAsNobody(bool on = true);
  ~ActingAsNobody();
  ActingAsNobody(const ActingAsNobody&) = delete;
  ActingAsNobody& operator=(const ActingAsNobody&) = delete;

 private:
  bool switched_ = false;
  std::string own_store_;  // XDG_STATE_HOME before
};

// While it lives, no file this process writes may grow past `bytes` (RLIM_INFINITY: no limit).
// A write past the limit raises SIGXFSZ, unless the code under test ignores it as the programs
// do, and then fails with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  bool set_ = false;
  struct rlimit before_ = {};
};

// "" when the user nobody may access `path` with `mode` (as for access(2): R_OK, W_OK, X_OK or
// F_OK), every folder above it included, else why not. Asked as nobody in a child process; when
// this process does not run as root, nobody is never asked for and the answer is "".
std::string NobodyCannotReach(const std::string& path, int mode);

// A bag of named byte strings, to carry what a child process saw back to the test.
using Record = std::map<std::string, std::string>;

struct ChildOutcome {
  bool skipped = false;
  std::string skip_reason;
  Record record;
};

enum class Isolation {
  kNone,       // a plain child process
  kMountSpace  // a mount namespace of its own: a user namespace first, else root's own
};

// Runs `body` in a child process and returns what it recorded. A body that sets the key
// "skip" reports a skipped case with that reason. A child that hangs is ended by SIGALRM, and
// a child that dies or throws makes this throw.
ChildOutcome RunInChild(Isolation isolation, const std::function<Record()>& body);

}  // namespace testing_support
