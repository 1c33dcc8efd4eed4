#include "cli/Commands.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Progress.h"
#include "rename/FileNames.h"
#include "rename/LinkTargets.h"
#include "text/Printable.h"
#include "vcl/core/Classes.h"

namespace cli {

namespace {

bool AnyFile(const std::string&) {
  return true;
}

void ReportConflicts(const std::vector<renames::RenameConflict>& conflicts, std::ostream& err) {
  err << kErrorPrefix << "nothing was renamed, because these names would clash:\n";
  for (const renames::RenameConflict& c : conflicts) {
    std::string line = "  " + c.target + " <-";
    for (const std::string& src : c.sources)
      line += " " + src;
    if (c.target_exists)
      line += " (the name is already taken by another file)";
    PrintLine(err, line);
  }
}

// What a run did, for the summary line.
struct Tally {
  long long renamed = 0, relinked = 0, unchanged = 0, skipped = 0, failed = 0;
};

// Renames each planned file; marks in `done` the ones renamed (or, in a dry run, to rename).
void RenameAll(const std::vector<renames::PlannedRename>& plans, const CommonOptions& o,
               Progress& progress, Tally& tally, std::vector<bool>& done) {
  for (size_t i = 0; i < plans.size(); ++i) {
    const renames::PlannedRename& plan = plans[i];
    progress.Show(static_cast<int>(i + 1), static_cast<int>(plans.size()), plan.listed);
    if (!plan.Found()) {
      progress.Err(kErrorPrefix + WithListedPath(plan.listed, plan.error));
      ++tally.failed;
      continue;
    }
    if (plan.is_folder) {
      progress.Err(kErrorPrefix + plan.from + ": a folder, which keeps its name; left as it is");
      ++tally.skipped;
      continue;
    }
    if (!plan.NeedsRename()) {
      ++tally.unchanged;
      continue;
    }
    if (o.dry_run) {
      progress.Out(plan.from + " -> " + plan.to);
    } else if (platform::Status renamed = renames::Rename(plan); !renamed) {
      progress.Err(kErrorPrefix + WithListedPath(plan.listed, renamed.error().Describe()));
      ++tally.failed;
      continue;
    }
    done[i] = true;
    ++tally.renamed;
  }
}

// Points each link whose file was renamed at the file's new name. A link whose file kept its
// name (its rename failed) still works as it is and is left alone.
void RepointAll(const std::vector<renames::PlannedRepoint>& repoints,
                const std::vector<renames::PlannedRename>& plans, const std::vector<bool>& done,
                const CommonOptions& o, Progress& progress, Tally& tally) {
  for (const renames::PlannedRepoint& r : repoints) {
    if (!done[r.target])
      continue;
    const std::string at = renames::LinkPath(r, plans, r.self && done[*r.self]);
    if (!o.dry_run) {
      if (platform::Status relinked = renames::Repoint(r, at); !relinked) {
        progress.Err(kErrorPrefix + relinked.error().Describe());
        ++tally.failed;
        continue;
      }
    }
    progress.Out(at + (o.dry_run ? ": would point at " : ": now points at ") + r.new_text +
                 " (was " + r.old_text + ")");
    ++tally.relinked;
  }
}

std::string Summary(size_t files, const Tally& t, bool dry_run) {
  std::string line = Counted(static_cast<long long>(files), "file", "files") + ": " +
                     text::Grouped(t.renamed) + (dry_run ? " to rename, " : " renamed, ");
  if (t.relinked > 0)
    line += Counted(t.relinked, "link", "links") + (dry_run ? " to re-point, " : " re-pointed, ");
  return line + text::Grouped(t.unchanged) + " already lowercase, " + text::Grouped(t.skipped) +
         " skipped, " + text::Grouped(t.failed) + " failed";
}

}  // namespace

CLI::App* AddLowercaseCommand(CLI::App& app, CommonOptions& o) {
  CLI::App* lowercase =
      app.add_subcommand("lowercase",
                         "Rename every listed file (for a folder, every file under it) to its "
                         "lowercase name, and point the symbolic links to those files at the "
                         "new names");
  AddCommonOptions(*lowercase, o);
  lowercase->footer("Example:\n  quillbrook-cli lowercase --dry-run ~/site");
  return lowercase;
}

int RunLowercase(const CommonOptions& o, const Streams& s) {
  if (!HasPaths(o, s, "lowercase"))
    return kUsage;
  std::vector<renames::PlannedRename> plans;
  std::vector<platform::ListedFile> links;
  bool walk_failed = false;
  try {
    FileList files = CollectFiles(o, s, AnyFile);
    walk_failed = files.walk_failed;
    links = std::move(files.links);
    platform::FolderListings listings;
    for (const ListedFile& f : files.files)
      plans.push_back(renames::PlanRename(f.path, f.root, &listings));
  } catch (const vcl::EStreamError& e) {
    PrintLine(s.err, kErrorPrefix + e.Describe());
    return kUsage;
  }
  Progress progress(s, o.quiet);
  std::vector<renames::RenameConflict> conflicts = renames::FindConflicts(plans);
  if (!conflicts.empty()) {
    ReportConflicts(conflicts, s.err);
    if (!o.quiet) {
      progress.Err(
          Counted(static_cast<long long>(plans.size()), "file", "files") + ": nothing renamed, " +
          Counted(static_cast<long long>(conflicts.size()), "name", "names") + " would clash");
    }
    return kFailed;
  }
  // The links are read before any file they name is renamed.
  const std::vector<renames::PlannedRepoint> repoints = renames::PlanRepoints(plans, links);
  Tally tally;
  std::vector<bool> done(plans.size(), false);
  RenameAll(plans, o, progress, tally, done);
  RepointAll(repoints, plans, done, o, progress, tally);
  progress.Done();
  if (!o.quiet)
    progress.Err(Summary(plans.size(), tally, o.dry_run));
  return walk_failed || tally.failed > 0 ? kFailed : kOk;
}

}  // namespace cli
