#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check/Resolver.h"
#include "cli/Backup.h"
#include "cli/Commands.h"
#include "cli/FixRun.h"
#include "cli/PageRun.h"
#include "cli/Progress.h"
#include "cli/RenameRun.h"
#include "cli/TailStep.h"
#include "platform/PathText.h"
#include "platform/ReadFile.h"
#include "rewrite/ReplaceRun.h"
#include "text/Printable.h"
#include "vcl/core/Classes.h"

namespace cli {

namespace {

bool AnyFile(const std::string&) {
  return true;
}

// A marker that replace would refuse, said; false for one it takes.
bool MarkerRefused(const std::string& marker, const Streams& s) {
  if (marker.find_first_of("\r\n") != std::string::npos) {
    PrintLine(s.err, kErrorPrefix + std::string("the marker holds a line break; a page is cut "
                                                "where the marker begins on one line, so give "
                                                "the marker's first line only"));
    return true;
  }
  if (marker == rewrite::kPlaceholderMarker) {
    PrintLine(s.err, kErrorPrefix + ("the marker is still the placeholder \"" + marker) +
                         "\"; give the text at which the tail begins. Nothing was changed.");
    return true;
  }
  return false;
}

// What the run is to do, once the options are checked and the files collected.
struct Move {
  BackupPolicy backups;
  std::string encoding;
  std::string root;
  FileList files;
  std::optional<TailStep> tails;
  std::vector<renames::PlannedRename> plans;
};

// Checks the options and collects the files: a usage error, said, when they are wrong.
std::optional<Move> Prepare(const MigrateOptions& o, const Streams& s) {
  if (!HasPaths(o.common, s, "migrate") || !DiffHasDryRun(o.diff, o.common, s))
    return std::nullopt;
  if (o.marker && MarkerRefused(*o.marker, s))
    return std::nullopt;
  std::optional<BackupPolicy> backups = BackupsAsked(o.backup, o.suffix, s);
  std::optional<std::string> encoding = EncodingAsked(o.encoding, s);
  if (!backups || !encoding)
    return std::nullopt;
  Move move;
  move.backups = *backups;
  move.encoding = *encoding;
  try {
    if (o.marker) {
      vcl::TStrings replacement;
      if (!o.with.empty())
        replacement.LoadFromFile(o.with);
      move.tails.emplace(*o.marker, std::move(replacement), o.force);
    }
    move.files = CollectFiles(o.common, s, AnyFile);
  } catch (const vcl::EStreamError& e) {
    PrintLine(s.err, kErrorPrefix + e.Describe());
    return std::nullopt;
  }
  std::optional<std::string> root = SiteRoot(o.root, o.common, move.files, s);
  if (!root)
    return std::nullopt;
  move.root = *root;
  if (!o.keep_names)
    move.plans = PlanRenames(move.files, o.common.paths, o.unicode, o.files_only);
  return move;
}

// The pages' step: each page's tail replaced (with --marker) and every reference that is
// missing only by letter case mended to the names as they stand after the renames. In a dry
// run the renames are only pretended. Adds to `failed`, and the pages' paths to `moved`; the
// references mended.
long long MovePages(const MigrateOptions& o, const Streams& s, Move& move,
                    const std::vector<bool>& done, platform::ChangeRecorder* recorder,
                    long long& failed, std::vector<std::string>& moved) {
  std::vector<bool> all(move.plans.size(), false);
  const std::vector<bool>& renamed = o.keep_names ? all : done;
  const auto made = MadeRenames(move.plans, renamed);
  FixRunSettings settings;
  settings.fix.encoding = move.encoding;
  if (o.common.dry_run && !made.empty()) {
    settings.on_disk = [&made](const std::string& p) { return check::PathBeforeRenames(p, made); };
    settings.after_renames = [&made](const std::string& p) {
      return check::PathAfterRenames(p, made);
    };
  }
  // A page that is not text (an image saved as .htm) is no page: passed over when a walk
  // found it, as replace passes it over.
  settings.before_fix = [&move](std::string& bytes, size_t& paired_lines, std::string& why) {
    if (const std::string_view not_text = platform::NotTextReason(bytes); !not_text.empty()) {
      why = std::string(not_text);
      return FixRunSettings::Step::kPassOver;
    }
    if (move.tails && !move.tails->Apply(bytes, paired_lines, why))
      return FixRunSettings::Step::kFail;
    return FixRunSettings::Step::kGo;
  };
  FileList pages;
  if (o.keep_names) {
    for (const ListedFile& f : move.files.files) {
      if (IsPageNotBackup(platform::NameOf(f.path), move.backups.suffix))
        pages.files.push_back(f);
    }
  } else {
    pages = PagesAfterRenames(move.files, move.plans, renamed, o.common.dry_run, move.backups);
  }
  PageRun run(s,
              {.quiet = o.common.quiet,
               .dry_run = o.common.dry_run,
               .diff = o.diff,
               .backups = move.backups,
               .save = {.sync = !o.no_sync},
               .recorder = recorder},
              pages);
  FixRun fix(run, move.root, std::move(settings));
  if (o.common.dry_run)
    fix.resolver().Pretend(made);
  for (int i = 0; i < run.count(); ++i)
    fix.Page(i);
  run.Finish();
  failed += run.failures();
  for (const ListedFile& page : pages.files)
    moved.push_back(page.path);
  return fix.fixed();
}

// The check of the pages as the run left them (not their backups, which keep the old
// references), with its findings and its summary. Whether it found nothing wrong.
bool CheckResult(const MigrateOptions& o, const Move& move, std::vector<std::string> pages,
                 const Streams& s) {
  CheckOptions check;
  check.root = move.root;
  check.common.paths = std::move(pages);
  check.common.quiet = o.common.quiet;
  return check.common.paths.empty() || RunCheck(check, s) == kOk;
}

}  // namespace

CLI::App* AddMigrateCommand(CLI::App& app, MigrateOptions& o) {
  CLI::App* migrate = app.add_subcommand(
      "migrate",
      "Move a site built on Windows to a case-sensitive server in one run: replace the tails "
      "(with --marker), lowercase the names of files and folders, mend every reference to the "
      "final names, and check the result");
  migrate->add_option("--marker", o.marker, "The text at which the tail begins")->type_name("TEXT");
  migrate->add_option("--with", o.with, "The file of replacement lines (default: none)")
      ->type_name("FILE");
  migrate->add_flag("--force", o.force,
                    "Rewrite a page that has a Quillbrook tail above the cut all the same");
  migrate->add_flag("--keep-names", o.keep_names,
                    "Rename nothing: mend the references to the names as they are");
  migrate->add_flag("--files-only", o.files_only, "Rename files only: folders keep their names");
  migrate->add_flag("--unicode", o.unicode, "Lower every letter of a UTF-8 name, not only A to Z");
  migrate->add_option("--root", o.root, kRootHelp)->type_name("DIR");
  AddEncodingOption(*migrate, o.encoding);
  AddBackupOptions(*migrate, o.backup, o.suffix, BackupHelpAsReplace("changed page"));
  AddDiffOption(*migrate, o.diff, "page");
  AddNoSyncOption(*migrate, o.no_sync, "files");
  AddCommonOptions(*migrate, o.common);
  AddJournalOptions(*migrate, o.journal);
  migrate->footer(
      "Example:\n  quillbrook-cli migrate --marker '<!--begin counter-->' --with footer.html "
      "--dry-run --diff ~/site | less -R\n"
      "  quillbrook-cli migrate --marker '<!--begin counter-->' --with footer.html --backup "
      "~/site");
  return migrate;
}

int RunMigrate(const MigrateOptions& o, const Streams& s) {
  std::optional<Move> move = Prepare(o, s);
  if (!move)
    return kUsage;
  Progress progress(s, o.common.quiet);
  if (const auto conflicts = renames::FindConflicts(move->plans); !conflicts.empty()) {
    ReportConflicts(conflicts, s.err);
    progress.Err(kErrorPrefix + std::string("nothing was changed"));
    return kFailed;
  }
  // The links are read before any file they name is renamed.
  const std::vector<renames::PlannedRepoint> repoints =
      renames::PlanRepoints(move->plans, move->files.links);
  RunJournal journal;
  if (!journal.Begin(o.journal, JournalSiteOf(o.common, move->files), !o.no_sync, o.common.dry_run,
                     s))
    return kFailed;
  RenameTally tally;
  std::vector<bool> done(move->plans.size(), false);
  // A run renames first, so that the references are mended to the names as they now stand;
  // a dry run shows the pages' changes first, then the renames it pretended.
  if (!o.common.dry_run) {
    RenameAll(move->plans, false, progress, tally, done,
              {.recorder = journal.recorder(), .sync = !o.no_sync});
    RepointAll(repoints, move->plans, done, false, progress, tally, journal.recorder());
    progress.Done();
  } else {
    for (size_t i = 0; i < move->plans.size(); ++i)
      done[i] = move->plans[i].NeedsRename();
  }
  std::vector<std::string> pages;
  const long long mended = MovePages(o, s, *move, done, journal.recorder(), tally.failed, pages);
  if (!journal.Finish(s))
    ++tally.failed;
  if (o.common.dry_run) {
    std::vector<bool> shown(move->plans.size(), false);
    RenameAll(move->plans, true, progress, tally, shown);
    RepointAll(repoints, move->plans, shown, true, progress, tally);
    progress.Done();
  }
  if (!o.common.quiet) {
    std::string summary = "migrate: ";
    if (move->tails)
      summary += move->tails->cuts().Said() + "; ";
    summary += RenameSummary(move->files.files.size(), tally, o.common.dry_run,
                             Counted(mended, "reference", "references") +
                                 (o.common.dry_run ? " to mend, " : " mended, "));
    if (o.common.dry_run)
      summary += "; a dry run, nothing was changed";
    progress.Err(summary);
  }
  const bool clean = o.common.dry_run || CheckResult(o, *move, std::move(pages), s);
  return !clean || tally.failed > 0 || move->files.walk_failed ? kFailed : kOk;
}

}  // namespace cli
