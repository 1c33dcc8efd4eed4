/*
 * Finds leftover temporary files, describes byte differences and runs a program to its end. The
 * functions share no state. Failures come back as values: a folder walk that fails gives the
 * entries found so far, and a failed fork or wait gives -1.
 */
#include "Harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "TestHelpers.h"

namespace faults {

namespace fs = std::filesystem;

std::vector<std::string> LeftoverTemps(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.find(".quillbrook-") != std::string::npos ||
        name.find(".rename-") != std::string::npos || name.find(".link-") != std::string::npos)
      found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string Difference(const std::string& got, const std::string& want) {
  if (got == want)
    return {};
  // If one text is a prefix of the other, this stops at the shorter length. A difference at byte
  // 100 shows up to 60 bytes from byte 80.
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at])
    ++at;
  auto show = [at](const std::string& s) {
    return testing_support::PrintableAscii(s.substr(at > 20 ? at - 20 : 0, 60));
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

int RunProgram(std::vector<std::string> args, const std::string& err_file) {
  std::vector<char*> argv;
  // These pointers reach into args, which must stay unchanged until the child has called execvp.
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    const int err =
        err_file.empty() ? null : ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    ::alarm(testing_support::kHangSeconds);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  // The raw wait status: a program that cannot be executed exits with 127, seen here as 32512.
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
    return -1;
  return status;
}

}  // namespace faults
