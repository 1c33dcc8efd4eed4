// The batch command run as a separate process, as a user or a script runs it: with its own
// standard streams, exit code and signals, and optionally under a file-size limit or as nobody.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Where the batch command was built.
std::string CliPath();

struct ProcessResult {
  int exit_code = -1;  // -1 when it was ended by a signal or never started
  int signal = 0;
  std::string out;
  std::string err;
  // Why the command could not be run as asked (as nobody, say), or "". The test then skips.
  std::string not_run;
};

struct ProcessOptions {
  rlim_t file_size_limit = RLIM_INFINITY;
  // The address space the command may take (RLIMIT_AS), as `ulimit -v` sets it. A build under
  // AddressSanitizer cannot start under such a limit: its tests skip (kAddressSanitizer).
  rlim_t address_space_limit = RLIM_INFINITY;
  // Drop to the user nobody first (when running as root). Nobody may not reach the build
  // folder (a checkout in a private folder), so a copy of the command is run from a fresh
  // folder under /tmp that nobody can reach.
  bool as_nobody = false;
  std::string input;  // standard input
};

// Runs quillbrook-cli with `args` and waits for it. One that hangs is ended by SIGALRM.
ProcessResult RunCliProcess(const std::vector<std::string>& args,
                            const ProcessOptions& options = {});

// Starts quillbrook-cli with `args`, its standard error going to `err_file`, and the signals
// that stop a run at their defaults. Returns its pid; the caller waits for it.
pid_t StartCliProcess(const std::vector<std::string>& args, const std::string& err_file);

}  // namespace testing_support
