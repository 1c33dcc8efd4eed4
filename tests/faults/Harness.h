// Helpers of the fault tests: running the batch command as a separate process, running a
// piece of a test in a child process of its own (in its own mount namespace, with a file-size
// limit, or as an unprivileged user), and spotting temporary files left behind.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace faults {

// Where the batch command was built.
std::string CliPath();

struct CliResult {
  int exit_code = -1;  // -1 when it was ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

struct CliOptions {
  rlim_t file_size_limit = RLIM_INFINITY;
  bool as_nobody = false;  // drop to the user nobody first (when running as root)
  std::string input;       // standard input
};

// Runs quillbrook-cli with `args` and waits for it. One that hangs is ended by SIGALRM.
CliResult RunCli(const std::vector<std::string>& args, const CliOptions& options = {});

// Starts quillbrook-cli with `args`, its standard error going to `err_file`. Returns its pid.
pid_t StartCli(const std::vector<std::string>& args, const std::string& err_file);

// Names of temporary save files (".<name>.quillbrook-XXXXXXXXXXXX") and rename files left in
// the folder or below it.
std::vector<std::string> LeftoverTemps(const std::string& folder);

// The user id and group id of nobody.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Drops this process to nobody when it runs as root. Returns "" or why it could not.
std::string BecomeNobody();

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
// a child that dies makes this throw.
ChildOutcome RunInChild(Isolation isolation, const std::function<Record()>& body);

// Sets or clears the immutable attribute of a file. Returns "" or the system's reason.
std::string SetImmutable(const std::string& path, bool on);

// Lists "name" for every entry of a folder (not recursive), sorted.
std::vector<std::string> Entries(const std::string& folder);

// A temporary folder whose path has no capital letters, so that the replace run's lowercased
// paths name it as it is. Removed with everything in it (immutable files made mutable first).
class LowerTempDir {
 public:
  LowerTempDir();
  ~LowerTempDir();
  LowerTempDir(const LowerTempDir&) = delete;
  LowerTempDir& operator=(const LowerTempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes a file, making its folders first.
void PutFile(const std::string& path, const std::string& bytes);

// "" when the bytes are equal, else their sizes and where they first differ (pages can be large,
// so the bytes themselves are not printed whole).
std::string Difference(const std::string& got, const std::string& want);

// Joins strings with a separator, for records and messages.
std::string JoinLines(const std::vector<std::string>& parts);

}  // namespace faults
