// What the commands of quillbrook-cli share: the exit codes, the options every command takes,
// the file list they work on, and the start of an error line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/Cli.h"

namespace CLI {
class App;
}

namespace cli {

enum Exit { kOk = 0, kFailed = 1, kUsage = 2 };

// Every error line on standard error starts with the program's name.
inline constexpr char kErrorPrefix[] = "quillbrook-cli: ";

struct CommonOptions {
  std::vector<std::string> paths;
  std::string list_file;
  bool dry_run = false;
  bool quiet = false;
};

void AddCommonOptions(CLI::App& cmd, CommonOptions& o);

// The file list the command works on: the PATHs, expanded, then the lines of --list (also
// handed back in `listed_out` when given). Raises EFOpenError for a list that cannot be read.
std::vector<std::string> CollectFiles(const CommonOptions& o, const Streams& s,
                                      const std::function<bool(const std::string&)>& wanted,
                                      std::vector<std::string>* listed_out = nullptr);

}  // namespace cli
