// quillbrook-cli's command line as a whole: choosing a command, help and version. Each
// command's own options are tested in its own file.
#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CliRun.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace {

using Result = testing_support::CliResult;
using testing_support::RunCli;
using testing_support::TempDir;

// Every usage error of every command: the exit code, what it says, and that it changes nothing.
TEST(CliTest, UsageErrorsExitWithTwoAndSayWhatIsWrong) {
  TempDir dir;
  const std::string page = dir.Write("Page.htm", "<a href=X.htm></body>");
  struct Case {
    std::vector<std::string> args;
    std::string said;  // part of standard error
  };
  const std::vector<Case> cases = {
      {{}, "A subcommand is required"},
      {{"frobnicate"},
       "unknown command \"frobnicate\"; the commands are replace, lowercase, check"},
      {{"replace", "--marker", "m"}, "replace needs a PATH or --list FILE"},
      {{"lowercase"}, "lowercase needs a PATH or --list FILE"},
      {{"lowercase", "--dry-run"}, "lowercase needs a PATH or --list FILE"},
      {{"check"}, "check needs a PATH or --list FILE"},
      {{"replace", "--marker", "a\nb", page}, "the marker holds a line break"},
      {{"replace", "--marker", "a\r", page}, "the marker holds a line break"},
      {{"replace", page}, "--marker is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(nothing)" : testing_support::PrintableAscii(c.args.back()));
    Result r = RunCli(c.args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.List(), std::vector<std::string>{"Page.htm"});
    EXPECT_EQ(testing_support::ReadFile(page), "<a href=X.htm></body>");
  }
  EXPECT_EQ(RunCli({"--help"}).code, 0);
}

// Each command's help names what each option takes, shows defaults, and ends with an example.
TEST(CliTest, HelpShowsWhatOptionsTakeAndAnExample) {
  struct Case {
    std::string command;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"replace",
       {"--marker TEXT", "--with FILE", "--list FILE", "PATH ...", "default: none",
        "Example:\n  quillbrook-cli replace --marker"}},
      {"lowercase", {"--list FILE", "PATH ...", "Example:\n  quillbrook-cli lowercase"}},
      {"check",
       {"--root DIR", "--list FILE", "--format FORMAT:{text,json}=text", "PATH ...",
        "Example:\n  find ~/site"}},
  };
  for (const Case& c : cases) {
    Result r = RunCli({c.command, "--help"});
    EXPECT_EQ(r.code, 0) << c.command;
    for (const std::string& shown : c.shown)
      EXPECT_NE(r.out.find(shown), std::string::npos) << c.command << ": " << shown << "\n"
                                                      << r.out;
  }
}

// An option whose value is optional is shown as it is typed, "--backup[=CONTROL]", and a value
// it is not one of is wrong usage.
TEST(CliTest, HelpShowsOptionalValuesAsTheyAreTyped) {
  for (const char* command : {"replace", "fix-links"}) {
    Result r = RunCli({command, "--help"});
    EXPECT_EQ(r.code, 0) << command;
    for (const char* shown : {"  --backup[=CONTROL]  ", "  --diff[=exact]  "})
      EXPECT_NE(r.out.find(shown), std::string::npos) << command << ": " << shown << "\n" << r.out;
    EXPECT_EQ(r.out.find('{'), r.out.find("{text,json}")) << command << "\n" << r.out;
    Result wrong = RunCli({command, "--dry-run", "--diff=exactly", "x.htm"});
    EXPECT_EQ(wrong.code, 2) << command << ": " << wrong.err;
  }
}

TEST(CliTest, VersionIsTheProgramsVersion) {
  Result r = RunCli({"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, QUILLBROOK_VERSION "\n");
}

// Whatever a command lets through ends it as a failure said after the program's name, never
// the program itself: here the environment the commands read throws, as a std::function may.
TEST(CliTest, AnExceptionEndsTheCommandAsAFailureThatIsSaid) {
  TempDir dir;
  const std::string page = dir.Write("Page.htm", "<a href=X.htm></body>");
  struct Case {
    std::function<std::optional<std::string>(const std::string&)> env;
    std::string said;
  };
  const std::vector<Case> cases = {
      {[](const std::string&) -> std::optional<std::string> {
         throw std::runtime_error("the environment cannot be read");
       },
       "quillbrook-cli: the environment cannot be read; the command stopped there\n"},
      {[](const std::string&) -> std::optional<std::string> { throw std::bad_alloc(); },
       "quillbrook-cli: out of memory; the command stopped there\n"},
      {[](const std::string&) -> std::optional<std::string> { throw 42; },
       "quillbrook-cli: an unknown failure; the command stopped there\n"},
  };
  for (const Case& c : cases) {
    std::istringstream in;
    std::ostringstream out, err;
    int code = -1;
    EXPECT_NO_THROW(code = cli::Run({"replace", "--marker", "m", "--backup", page},
                                    {in, out, err, false, c.env}));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err.str(), c.said);
    EXPECT_EQ(testing_support::ReadFile(page), "<a href=X.htm></body>");
  }
}

}  // namespace
