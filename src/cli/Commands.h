// The subcommands of quillbrook-cli. Each one has a function that adds it, with its options,
// to the command line (binding them to an options struct) and one that runs it once parsed.
#pragma once

#include <optional>
#include <string>

#include "cli/Common.h"

namespace cli {

// replace: rewrites the tails of pages and lowercases their links.
struct ReplaceOptions {
  CommonOptions common;
  std::string marker;
  std::string with;                   // the file of replacement lines; empty: none
  std::string backup;                 // --backup's CONTROL; "-" without one; empty: not given
  std::optional<std::string> suffix;  // --suffix
  bool keep_going = false;            // go on after a page that fails
  bool force = false;                 // rewrite a page that has a tail of ours above the cut
  bool keep_link_case = false;        // leave link and image references as they are
  bool no_sync = false;
  int batch_pages = 256;  // pages saved and flushed together
  int jobs = 0;           // threads loading pages; 0: one per processor this process may use
  DiffOption diff;        // with a dry run: show each page's change as a unified diff
};
CLI::App* AddReplaceCommand(CLI::App& app, ReplaceOptions& o);
int RunReplace(const ReplaceOptions& o, const Streams& s);

// restore: puts the newest backup of each page back over it.
struct RestoreOptions {
  CommonOptions common;
  std::optional<std::string> suffix;
};
CLI::App* AddRestoreCommand(CLI::App& app, RestoreOptions& o);
int RunRestore(const RestoreOptions& o, const Streams& s);

// lowercase: renames files to their lowercase names.
CLI::App* AddLowercaseCommand(CLI::App& app, CommonOptions& o);
int RunLowercase(const CommonOptions& o, const Streams& s);

// check: reports local references that name no file with exactly that letter case.
struct CheckOptions {
  CommonOptions common;
  std::string root;
  std::optional<std::string> suffix;  // of the backups a folder walk passes over
  std::string format = "text";
  std::string encoding;  // --encoding: every page read in it; "" for each page's own
};
CLI::App* AddCheckCommand(CLI::App& app, CheckOptions& o);
int RunCheck(const CheckOptions& o, const Streams& s);

// fix-links: rewrites references that are missing only because of letter case.
struct FixLinksOptions {
  CommonOptions common;
  std::string root;
  std::string backup;                 // as ReplaceOptions::backup
  std::optional<std::string> suffix;  // --suffix
  DiffOption diff;                    // with a dry run: show each change as a unified diff
  bool no_sync = false;
};
CLI::App* AddFixLinksCommand(CLI::App& app, FixLinksOptions& o);
int RunFixLinks(const FixLinksOptions& o, const Streams& s);

}  // namespace cli
