// The window program's command line: the help, the version, wrong usage, and the files for the
// file list.
#include "window/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestHelpers.h"

namespace {

using Action = CommandLine::Action;

// The pointers in argv are borrowed from args, which outlives the call. The program's name comes
// first, as a full path, while the messages expected below start with the bare name.
CommandLine Parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"/opt/build/src/window/quillbrook"};
  for (const std::string& a : args)
    argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// File names are bytes and need not be valid UTF-8, so E9 on its own has to come through
// unchanged. After a double dash even --help is a file, and so is a single dash.
TEST(CommandLineTest, FilesAreTakenAsTheyAreGiven) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {{}, {}},
      {{"index.htm", "/home/me/Site"}, {"index.htm", "/home/me/Site"}},
      {{"caf\xE9.htm", "\xD0\xB4.html"}, {"caf\xE9.htm", "\xD0\xB4.html"}},
      {{"a.htm", "--", "--help", "-v"}, {"a.htm", "--help", "-v"}},
      {{"-"}, {"-"}},
  };
  for (const Case& c : cases) {
    const CommandLine line = Parse(c.args);
    // The names hold bytes that are not text in every encoding, so they are made printable before
    // they go into a message.
    const std::string name = testing_support::PrintableAscii(testing::PrintToString(c.args));
    EXPECT_EQ(line.action, Action::kOpen) << name << ": " << line.text;
    EXPECT_EQ(line.files, c.files) << name;
  }
}

// --help and --version win over Qt's options, which are still on the line when they are read,
// and over any other mistake.
TEST(CommandLineTest, HelpAndVersionAnswerWhateverElseIsOnTheLine) {
  struct Case {
    std::vector<std::string> args;
    Action action;
  };
  // The mixed cases put a Qt option, a file or an unknown option before the one that must win.
  const Case cases[] = {
      {{"--help"}, Action::kHelp},
      {{"-h"}, Action::kHelp},
      {{"-platform", "offscreen", "a.htm", "--help"}, Action::kHelp},
      {{"--version"}, Action::kVersion},
      {{"-v"}, Action::kVersion},
      {{"-reverse", "--frobnicate", "-v"}, Action::kVersion},
  };
  for (const Case& c : cases) {
    const CommandLine line = Parse(c.args);
    const std::string name = testing::PrintToString(c.args);
    EXPECT_EQ(line.action, c.action) << name;
    // Holds even where a.htm was on the line: an answer leaves nothing to open.
    EXPECT_TRUE(line.files.empty()) << name;
    if (c.action == Action::kVersion) {
      EXPECT_EQ(line.text, "quillbrook " QUILLBROOK_VERSION "\n") << name;
    }
  }
}

TEST(CommandLineTest, HelpNamesTheProgramItsOptionsAndItsFiles) {
  const std::string help = Parse({"--help"}).text;
  EXPECT_EQ(help.substr(0, help.find('\n')), "Usage: quillbrook [options] [FILE...]");
  for (const char* part : {"-h, --help", "-v, --version", "FILE", "file list"})
    EXPECT_NE(help.find(part), std::string::npos) << part << " in\n" << help;
  EXPECT_EQ(help.back(), '\n');
}

TEST(CommandLineTest, AnUnknownOptionIsWrongUsage) {
  // The first list spells out its type, from which the compiler deduces the type of the second.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--frobnicate"}, {"a.htm", "-x"}}) {
    const CommandLine line = Parse(args);
    EXPECT_EQ(line.action, Action::kWrongUsage) << testing::PrintToString(args);
    EXPECT_TRUE(line.files.empty());
    // The message names the option without its dashes, so --frobnicate is expected as frobnicate
    // and -x as x.
    EXPECT_EQ(line.text, "quillbrook: Unknown option '" +
                             args.back().substr(args.back().find_first_not_of('-')) +
                             "'.\nTry 'quillbrook --help'.\n");
  }
}

}  // namespace
