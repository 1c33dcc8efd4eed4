#include "Process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "Child.h"
#include "Pipes.h"
#include "TempDir.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;

std::vector<char*> Argv(std::vector<std::string>& storage) {
  std::vector<char*> argv;
  for (std::string& s : storage)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

// A copy of the program in a fresh folder under /tmp that nobody can reach, where the program
// itself may lie in a folder closed to other users. Sets `not_run` when there is none.
std::unique_ptr<TempDir> CopyForNobody(std::string& program, std::string& not_run) {
  std::unique_ptr<TempDir> stage;
  try {
    stage = std::make_unique<TempDir>(TempDir::Reach::kOthers);
    const std::string copy = *stage / fs::path(program).filename().string();
    fs::copy_file(program, copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    program = copy;
  } catch (const std::exception& e) {
    not_run = std::string("no copy of the command for nobody: ") + e.what();
    return stage;
  }
  not_run = NobodyCannotReach(program, X_OK);
  return stage;
}

}  // namespace

std::string CliPath() {
  return QB_CLI_PATH;
}

ProcessResult RunCliProcess(const std::vector<std::string>& args, const ProcessOptions& options) {
  ProcessResult result;
  std::string program = CliPath();
  std::unique_ptr<TempDir> stage;
  if (options.as_nobody && ::geteuid() == 0) {
    stage = CopyForNobody(program, result.not_run);
    if (!result.not_run.empty())
      return result;
  }
  std::vector<std::string> storage = {program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv = Argv(storage);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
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
    try {
      // The limit and the user stay with the command that execv puts in this process.
      FileSizeLimit limit(options.file_size_limit);
      if (options.address_space_limit != RLIM_INFINITY) {
        const struct rlimit space = {options.address_space_limit, options.address_space_limit};
        if (::setrlimit(RLIMIT_AS, &space) != 0)
          ::_exit(126);
      }
      if (options.as_nobody && !BecomeNobody().empty())
        ::_exit(126);
      ::execv(argv[0], argv.data());
    } catch (const std::exception&) {
      ::_exit(126);
    }
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  WriteAll(in_pipe[1], options.input);
  ::close(in_pipe[1]);
  // Standard output stays small in these tests; read it first, then standard error.
  result.out = ReadAll(out_pipe[0]);
  result.err = ReadAll(err_pipe[0]);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = WaitFor(pid);
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  return result;
}

pid_t StartCliProcess(const std::vector<std::string>& args, const std::string& err_file) {
  std::vector<std::string> storage = {CliPath()};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv = Argv(storage);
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

}  // namespace testing_support
