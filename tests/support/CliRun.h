// The batch command run in this process, with its output kept: for the test programs of the
// command line, the faults and the window's interplay with `quillbrook-cli undo`.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "TestHelpers.h"
#include "cli/Cli.h"

namespace testing_support {

// What the batch command printed and returned.
struct CliResult {
  int code;
  std::string out, err;
};

inline CliResult RunCli(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  int code = cli::Run(args, {in, out, err, false, FromEnvironment});
  return {code, out.str(), err.str()};
}

}  // namespace testing_support
