// The window program's command line: quillbrook [-h|--help] [-v|--version] [FILE...].
#pragma once

#include <string>
#include <vector>

struct CommandLine {
  enum class Action {
    kOpen,        // open the window, with `files` in the file list
    kHelp,        // print `text` on standard output and end
    kVersion,     // the same
    kWrongUsage,  // print `text` on standard error and end with kWrongUsageExit
  };
  Action action = Action::kOpen;
  std::string text;
  std::vector<std::string> files;  // the bytes of each FILE as given
};

inline constexpr int kWrongUsageExit = 2;

// Reads argv. --help and --version win over anything else on the line, so that they can be
// answered before the application takes its own options (-style, -platform...) out of argv.
CommandLine ParseCommandLine(int argc, const char* const* argv);
