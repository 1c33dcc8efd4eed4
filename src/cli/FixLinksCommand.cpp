
/*
 * Declares the fix-links subcommand and runs it over the pages found under the user's paths. The
 * options are bound to the fields of one FixLinksOptions, which RunFixLinks checks before it
 * collects any file. The collected list gives the site root and the journal's site, then moves
 * into a PageRun, through which a FixRun mends one page after another.
 */
#include <CLI/CLI.hpp>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/Backup.h"
#include "cli/Commands.h"
#include "cli/FixRun.h"
#include "cli/PageRun.h"
#include "text/Encoding.h"
#include "vcl/core/Classes.h"

namespace cli {

CLI::App* AddFixLinksCommand(CLI::App& app, FixLinksOptions& o) {
  CLI::App* fix = app.add_subcommand(
      "fix-links",
      "Rewrite each local reference whose target is missing only because of letter case so "
      "that it names the file as it is");
  fix->add_option("--root", o.root, kRootHelp)->type_name("DIR");
  AddBackupOptions(*fix, o.backup, o.suffix, BackupHelpAsReplace("changed file"));
  AddDiffOption(*fix, o.diff, "file");
  AddEncodingOption(*fix, o.encoding);
  AddNoSyncOption(*fix, o.no_sync, "files");
  AddCommonOptions(*fix, o.common);
  AddJournalOptions(*fix, o.journal);
  AddBatchPagesOption(*fix, o.batch_pages);
  fix->footer(
      "Example:\n  quillbrook-cli fix-links --dry-run --diff ~/site | less -R\n"
      "  quillbrook-cli fix-links --backup ~/site");
  return fix;
}

int RunFixLinks(const FixLinksOptions& o, const Streams& s) {
  if (!HasPaths(o.common, s, "fix-links"))
    return kUsage;
  if (!DiffHasDryRun(o.diff, o.common, s))
    return kUsage;
  std::optional<BackupPolicy> backups = BackupsAsked(o.backup, o.suffix, s);
  if (!backups)
    return kUsage;
  std::optional<std::string> encoding = EncodingAsked(o.encoding, s);
  if (!encoding)
    return kUsage;
  FileList files;
  try {
    // The filter knows the backup suffix in force, so copies kept by an earlier run with that
    // suffix are not taken for pages.
    auto is_page = [&](const std::string& name) { return IsPageNotBackup(name, backups->suffix); };
    files = CollectFiles(o.common, s, is_page);
  } catch (const vcl::EStreamError& e) {
    PrintLine(s.err, kErrorPrefix + e.Describe());
    return kUsage;
  }
  std::optional<std::string> root = SiteRoot(o.root, o.common, files, s);
  if (!root)
    return kUsage;
  // Declared ahead of the PageRun, which is handed its recorder, so that the journal is destroyed
  // after it.
  RunJournal journal;
  if (!journal.Begin(o.journal, JournalSiteOf(o.common, files), !o.no_sync, o.common.dry_run, s))
    return kFailed;
  PageRun run(s,
              {.quiet = o.common.quiet,
               .dry_run = o.common.dry_run,
               .diff = o.diff,
               .backups = *backups,
               .save = {.sync = !o.no_sync},
               .recorder = journal.recorder(),
               .batch_files = o.batch_pages},
              std::move(files));
  FixRunSettings settings;
  settings.fix.encoding = *encoding;
  FixRun fix(run, *root, std::move(settings));
  for (int i = 0; i < run.count(); ++i)
    fix.Page(i);
  // The page run ends before the journal does, since queued saves may still be recorded; a journal
  // that fails to finish turns even a good code into kFailed.
  const int code = fix.Finish();
  return journal.Finish(s) ? code : kFailed;
}

}  // namespace cli
