// quillbrook-cli's command line as a whole: choosing a command, help and version. Each
// command's own options are tested in its own file.
#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestHelpers.h"

namespace {

using Result = testing_support::CliResult;
using testing_support::RunCli;

TEST(CliTest, UsageErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  for (const Case& c : std::vector<Case>{{{}, 2}, {{"frobnicate"}, 2}, {{"--help"}, 0}}) {
    Result r = RunCli(c.args);
    EXPECT_EQ(r.code, c.code) << (c.args.empty() ? "(none)" : c.args[0]) << ": " << r.err;
  }
}

TEST(CliTest, VersionIsTheProgramsVersion) {
  Result r = RunCli({"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, QUILLBROOK_VERSION "\n");
}

}  // namespace
