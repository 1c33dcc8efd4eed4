// What the commands of quillbrook-cli share: the exit codes, the options every command takes,
// the file list they work on (runs/FileList.h) collected with its errors said, the site root,
// and the start of an error line.
#pragma once

#include <functional>
#include <iosfwd>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/Cli.h"
#include "platform/FolderWalk.h"
#include "platform/Result.h"
#include "runs/Diff.h"
#include "runs/FileList.h"
#include "runs/Reporter.h"

namespace CLI {
class App;
}

namespace cli {

using platform::IsPageName;
using platform::ListedFile;
using runs::Counted;
using runs::FileList;
using runs::WithListedPath;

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

// --no-sync (and its former name --no-fsync, hidden): the command's files are not flushed to
// disk, for scratch copies. `what` names them in the help ("pages", "files").
void AddNoSyncOption(CLI::App& cmd, bool& no_sync, const char* what);

// The --list option, and the PATH arguments, for a command that has no dry run.
void AddListOption(CLI::App& cmd, CommonOptions& o);
void AddPathArguments(CLI::App& cmd, CommonOptions& o, const char* what);

// The help of --root, which says how SiteRoot finds the root when it is not given.
inline constexpr char kRootHelp[] =
    "The folder that a reference starting with \"/\" is taken from (default: the current "
    "folder when every PATH is a file below it, or the current folder itself; else the "
    "deepest folder holding the PATHs)";

// A command needs something to work on: without a PATH or --list this says so and is false.
bool HasPaths(const CommonOptions& o, const Streams& s, const char* command);

// --diff[=exact]: a dry run shows each change as a unified diff; an exact one gives every byte
// of the new file when patch applies it.
struct DiffOption {
  std::string given;  // "" without --diff; else "readable" (a bare --diff) or "exact"
  explicit operator bool() const { return !given.empty(); }
  bool exact() const { return given == "exact"; }
};

// The style of the diffs --diff asks for: coloured and with control bytes escaped when standard
// output is a terminal (colour unless NO_COLOR is set); none without --diff.
std::optional<runs::DiffStyle> DiffStyleAsked(const DiffOption& diff, const Streams& s);

// Adds --diff[=exact] to a command whose dry run shows the change of each `what` ("page").
void AddDiffOption(CLI::App& cmd, DiffOption& diff, const char* what);

// --diff shows what a dry run would change: without --dry-run this says so and is false.
bool DiffHasDryRun(const DiffOption& diff, const CommonOptions& o, const Streams& s);

// --encoding NAME: the encoding to read every page's references in.
void AddEncodingOption(CLI::App& cmd, std::string& encoding);
// The canonical name of --encoding's NAME ("" when not given); a usage error, said, when no
// converter here knows it.
std::optional<std::string> EncodingAsked(const std::string& label, const Streams& s);

// --batch-pages N, for the tests of a batch's boundaries (hidden from the help).
void AddBatchPagesOption(CLI::App& cmd, int& pages);

// A file list's filter that takes every file.
inline bool AnyFile(const std::string&) {
  return true;
}

// The paths of the options, for the runs.
runs::Given GivenOf(const CommonOptions& o);

// Collects the file list as runs::CollectFiles does; nothing, with the error said, for a list
// that cannot be read or has a line with a NUL byte.
std::optional<FileList> CollectFiles(const CommonOptions& o, const Streams& s,
                                     const std::function<bool(const std::string&)>& wanted,
                                     runs::Reporter& report);

// The folder a reference starting with "/" is taken from: `root` when given (a usage error,
// said, when it is no folder), else runs::DefaultSiteRoot.
std::optional<std::string> SiteRoot(const std::string& root, const CommonOptions& o,
                                    const FileList& files, const Streams& s);

// Writes one line of text output: control bytes are shown as escapes, so that a hostile name
// cannot act on the terminal.
void PrintLine(std::ostream& out, std::string_view text);

}  // namespace cli
