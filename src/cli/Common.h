// What the commands of quillbrook-cli share: the exit codes, the options every command takes,
// the file list they work on (the PATH arguments and list files turned into pages), the search
// for a listed page, the site root, and the start of an error line. The folder walk itself is
// in platform/FolderWalk.h, which the window's file list shares.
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
#include "platform/CasePaths.h"
#include "platform/FolderWalk.h"
#include "platform/Result.h"

namespace CLI {
class App;
}

namespace cli {

using platform::ExpandPaths;
using platform::Expansion;
using platform::IsPageName;
using platform::ListedFile;
using platform::Passed;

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

// Adds --diff[=exact] to a command whose dry run shows the change of each `what` ("page").
void AddDiffOption(CLI::App& cmd, DiffOption& diff, const char* what);

// --diff shows what a dry run would change: without --dry-run this says so and is false.
bool DiffHasDryRun(const DiffOption& diff, const CommonOptions& o, const Streams& s);

// The file list the command works on: the PATHs, expanded, then the lines of --list.
struct FileList {
  std::vector<ListedFile> files;
  std::vector<std::string> listed;  // the lines of --list alone
  bool walk_failed = false;         // a folder under a PATH could not be read (reported)
  std::vector<ListedFile> links;    // the symbolic links found under a PATH (not followed)
};

// The lines of a list, split the way a text box splits them.
std::vector<std::string> ReadListLines(std::istream& in);

// Collects the file list, reporting on standard error what a folder walk passed over and the
// blank lines of the list, which are skipped. Raises
// EFOpenError for a list that cannot be read or has a line with a NUL byte.
FileList CollectFiles(const CommonOptions& o, const Streams& s,
                      const std::function<bool(const std::string&)>& wanted);

// The folder a reference starting with "/" is taken from: `root` when given (a usage error,
// said, when it is no folder). Else the current folder, when every PATH and listed file is a
// file below it or the current folder itself, so that a page named from the top of its site
// may link above its own folder; else the deepest folder holding the PATHs and listed files.
std::optional<std::string> SiteRoot(const std::string& root, const CommonOptions& o,
                                    const FileList& files, const Streams& s);

// The file of a listed page. One named by the user (a PATH or a line of --list) is found as
// replace finds it, regardless of letter case; one found by walking a folder is taken as it is.
// `listings`, when given, keeps each folder's listing for the pages after it.
platform::Result<std::string> FindListedPage(const ListedFile& f,
                                             platform::FolderListings* listings = nullptr);

// An error about a listed path: `text`, after the path as listed when `text` does not name it
// already (it names the file actually opened), with a note when the path begins or ends with
// a space, which is easy to miss in a list.
std::string WithListedPath(const std::string& listed, const std::string& text);

// "1 page", "2,000 pages": the count with thousands separators and the word that fits it.
std::string Counted(long long n, const char* one, const char* many);

// Writes one line of text output: control bytes are shown as escapes, so that a hostile name
// cannot act on the terminal.
void PrintLine(std::ostream& out, std::string_view text);

}  // namespace cli
