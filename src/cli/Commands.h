// The subcommands of quillbrook-cli. Each one has a function that adds it, with its options,
// to the command line (binding them to an options struct) and one that runs it once parsed.
#pragma once

#include <optional>
#include <string>

#include "cli/Common.h"
#include "cli/JournalOptions.h"
#include "journal/Journal.h"
#include "runs/PageRun.h"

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
  int batch_pages = 256;   // pages saved and flushed together
  int jobs = 0;            // threads loading pages; 0: one per processor this process may use
  DiffOption diff;         // with a dry run: show each page's change as a unified diff
  JournalOptions journal;  // --journal, --no-journal
};
CLI::App* AddReplaceCommand(CLI::App& app, ReplaceOptions& o);
int RunReplace(const ReplaceOptions& o, const Streams& s);

// restore: puts the newest backup of each page back over it.
struct RestoreOptions {
  CommonOptions common;
  int batch_pages = runs::kBatchFiles;
  std::optional<std::string> suffix;
  bool no_sync = false;
  JournalOptions journal;  // --journal, --no-journal
};
CLI::App* AddRestoreCommand(CLI::App& app, RestoreOptions& o);
int RunRestore(const RestoreOptions& o, const Streams& s);

// lowercase: renames files and folders to their lowercase names, and mends the references
// to them.
struct LowercaseOptions {
  CommonOptions common;
  bool files_only = false;    // folders keep their names
  bool unicode = false;       // lower every letter of a UTF-8 name, not only A to Z
  bool no_fix_links = false;  // leave the references to renamed files as they are
  std::string encoding;       // --encoding: the pages' references are read in it
  std::string backup;         // as ReplaceOptions::backup, for the pages mended
  std::optional<std::string> suffix;
  DiffOption diff;  // with a dry run: show each mended page's change as a unified diff
  bool no_sync = false;
  JournalOptions journal;  // --journal, --no-journal
};
CLI::App* AddLowercaseCommand(CLI::App& app, LowercaseOptions& o);
int RunLowercase(const LowercaseOptions& o, const Streams& s);

// undo: takes back the most recent run over a site, from its journal.
struct UndoOptions {
  CommonOptions common;  // dry_run and quiet
  std::string site;
  bool list = false;
  bool prune = false;
  bool skip = false;
  int keep = journal::kDefaultKeep;
  std::string older_than;
  bool force = false;
  bool no_sync = false;
  std::string journal_dir;
  bool wait = false;  // --wait for a run over the site to end
};
CLI::App* AddUndoCommand(CLI::App& app, UndoOptions& o);
int RunUndo(const UndoOptions& o, const Streams& s);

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
  int batch_pages = runs::kBatchFiles;
  std::string root;
  std::string backup;                 // as ReplaceOptions::backup
  std::optional<std::string> suffix;  // --suffix
  DiffOption diff;                    // with a dry run: show each change as a unified diff
  bool no_sync = false;
  std::string encoding;    // --encoding
  JournalOptions journal;  // --journal, --no-journal
};
CLI::App* AddFixLinksCommand(CLI::App& app, FixLinksOptions& o);
int RunFixLinks(const FixLinksOptions& o, const Streams& s);

// migrate: the whole move of a site in one run: the tails replaced, the names lowercased, every
// reference mended to the final names, and a check of the result.
struct MigrateOptions {
  CommonOptions common;
  std::optional<std::string> marker;  // --marker: replace the tails at it
  std::string with;                   // the file of replacement lines
  bool force = false;
  bool keep_names = false;  // nothing is renamed
  bool files_only = false;  // folders keep their names
  bool unicode = false;
  std::string root;
  std::string encoding;
  std::string backup;
  std::optional<std::string> suffix;
  DiffOption diff;
  bool no_sync = false;
  JournalOptions journal;  // --journal, --no-journal
};
CLI::App* AddMigrateCommand(CLI::App& app, MigrateOptions& o);
int RunMigrate(const MigrateOptions& o, const Streams& s);

}  // namespace cli
