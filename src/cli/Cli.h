// quillbrook-cli: the replace run and the file-name lowercasing for scripts.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;  // progress is shown only on a terminal
  // The environment variables the commands read (VERSION_CONTROL, SIMPLE_BACKUP_SUFFIX); none
  // when unset.
  std::function<std::optional<std::string>(const std::string& name)> env = {};
  bool out_is_terminal = false;  // a diff is coloured only on a terminal

  std::optional<std::string> Env(const std::string& name) const {
    return env ? env(name) : std::nullopt;
  }
};

// Runs the command line `args` (without the program name). Returns the exit code: 0 on
// success, 1 when a page or a rename failed, 2 for wrong usage.
int Run(const std::vector<std::string>& args, Streams streams);

}  // namespace cli
