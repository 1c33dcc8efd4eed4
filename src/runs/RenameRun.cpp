/*
 * Plans the renames, carries them out and tells later steps where things now are. The plans form
 * one vector, files first and folders after, and the `done` flags run parallel to it; RenameAll
 * sets them and the functions after it read them. Positions in the plans must therefore not change
 * between calls. A failed rename is tallied and leaves its flag false, so links and pages are
 * worked out from the names that really changed. A dry run takes the same path, with flags for the
 * renames it would make.
 */
#include "runs/RenameRun.h"

#include <set>

#include "platform/Files.h"
#include "platform/PathText.h"
#include "platform/SafeSave.h"
#include "text/Printable.h"
#include "vcl/core/Classes.h"

namespace runs {

std::vector<renames::PlannedRename> PlanRenames(const FileList& files,
                                                const std::vector<std::string>& paths, bool unicode,
                                                bool files_only) {
  std::vector<renames::PlannedRename> plans;
  platform::FolderListings listings;
  // Each file gets exactly one plan, even if it was not found, so plans[i] belongs to
  // files.files[i]. PagesAfterRenames depends on this, and so folder plans may only be added after
  // these.
  for (const ListedFile& f : files.files)
    plans.push_back(renames::PlanRename(f.path, f.root, &listings, unicode));
  if (files_only)
    return plans;
  // Paths may overlap: given both "site" and "site/sub", a folder site/sub/Img can be planned
  // twice under the same `from`. The second insert fails and that plan is dropped; otherwise the
  // folder would be renamed twice, the second time from a name already gone.
  std::set<std::string> planned;
  for (const std::string& path : paths) {
    // A path that is empty or doesn't lead to a folder has no folders under it to plan.
    if (path.empty() || !platform::LeadsToFolder(path))
      continue;
    for (renames::PlannedRename& plan : renames::PlanFolderRenames(path, unicode)) {
      if (planned.insert(plan.from).second)
        plans.push_back(std::move(plan));
    }
  }
  return plans;
}

void ReportConflicts(const std::vector<renames::RenameConflict>& conflicts, Reporter& report) {
  report.Problem("nothing was renamed, because these names would clash:");
  for (const renames::RenameConflict& c : conflicts) {
    // Each clash takes one line, such as "  a.html <- A.html a.HTML", with the wanted name first
    // and then the files that would get it.
    std::string line = "  " + c.target + " <-";
    for (const std::string& src : c.sources)
      line += " " + src;
    if (c.target_exists)
      line += " (the name is already taken by another file)";
    report.Note(line);
  }
}

namespace {

// Tells the journal of every rename to make, and puts it on disk once: a rename it could not
// record is not made (its error in `refused`).
void RecordRenames(const std::vector<renames::PlannedRename>& plans,
                   platform::ChangeRecorder& recorder, std::vector<std::string>& refused) {
  for (size_t i = 0; i < plans.size(); ++i) {
    if (platform::Status recorded = renames::RecordRename(plans[i], recorder); !recorded)
      refused[i] = vcl::Describe(recorded.error());
  }
  // Durable is asked once, after all the records, rather than once for each. If it fails no record
  // can be relied on, so every entry is overwritten with its error, and RenameAll then makes none
  // of the renames.
  if (platform::Status durable = recorder.Durable(); !durable) {
    for (std::string& why : refused)
      why = vcl::Describe(durable.error());
  }
}

}  // namespace

// Works through the plans in order, files before folders, because renaming a folder first would
// make the paths of the plans inside it out of date. Each plan ends in one tally: failed, skipped,
// unchanged, or renamed (folders for a subfolder). One failure doesn't stop the rest.
void RenameAll(const std::vector<renames::PlannedRename>& plans, bool dry_run, Reporter& report,
               RenameTally& tally, std::vector<bool>& done, const RenameWrites& writes) {
  // An empty entry means the rename may go ahead. All stay empty in a dry run or without a
  // journal.
  std::vector<std::string> refused(plans.size());
  if (!dry_run && writes.recorder != nullptr)
    RecordRenames(plans, *writes.recorder, refused);
  std::set<std::string> folders;  // flushed once each, when every rename is made
  for (size_t i = 0; i < plans.size(); ++i) {
    const renames::PlannedRename& plan = plans[i];
    report.Progress(static_cast<int>(i + 1), static_cast<int>(plans.size()), plan.listed);
    // The tests go from the plan that has no file, through those that need no rename, to the
    // rename itself, so a journal refusal is reported only for a name that would really have
    // changed.
    if (!plan.Found()) {
      report.Problem(WithListedPath(plan.listed, vcl::Describe(plan.error)));
      ++tally.failed;
      continue;
    }
    if (plan.is_folder) {
      report.Problem(plan.from + ": a folder, which keeps its name; left as it is");
      ++tally.skipped;
      continue;
    }
    if (!plan.NeedsRename()) {
      ++tally.unchanged;
      continue;
    }
    if (dry_run) {
      report.Result(plan.from + " -> " + plan.to);
    } else if (!refused[i].empty()) {
      report.Problem(WithListedPath(plan.listed, refused[i]));
      ++tally.failed;
      // The summary names the folders that kept their old name; failed files are only counted.
      if (plan.subfolder)
        tally.folders_left.push_back(plan.from);
      continue;
    } else if (platform::Status renamed = renames::Rename(plan); !renamed) {
      report.Problem(WithListedPath(plan.listed, vcl::Describe(renamed.error())));
      ++tally.failed;
      if (plan.subfolder)
        tally.folders_left.push_back(plan.from);
      continue;
    }
    // Reached only by a rename that was made, or by one shown in a dry run.
    done[i] = true;
    if (!dry_run)
      folders.insert(platform::FolderOf(plan.from));
    ++(plan.subfolder ? tally.folders : tally.renamed);
  }
  // A dry run added no folders, so nothing is flushed then.
  if (writes.sync) {
    for (const std::string& folder : folders)
      platform::SyncFolder(folder);
  }
}

// Points each link whose file or folder was renamed at the new names. A link whose file kept
// its name (its rename failed) still works as it is and is left alone.
void RepointAll(const std::vector<renames::PlannedRepoint>& repoints,
                const std::vector<renames::PlannedRename>& plans, const std::vector<bool>& done,
                bool dry_run, Reporter& report, RenameTally& tally,
                platform::ChangeRecorder* recorder) {
  const platform::RenameIndex made = renames::RenamesDone(plans, done);
  for (const renames::PlannedRepoint& r : repoints) {
    const std::string text = renames::TextAfter(r, plans, done);
    // Unchanged text means that none of the renames made touches what the link says.
    if (text == r.old_text)
      continue;
    // The link itself may have moved, since a folder above it can have been renamed, so it is
    // looked up where it now stands rather than where it was read.
    const std::string at = made.After(r.link);
    if (!dry_run) {
      if (platform::Status relinked = renames::Repoint(r, at, text, recorder); !relinked) {
        report.Problem(vcl::Describe(relinked.error()));
        ++tally.failed;
        continue;
      }
    }
    report.Result(at + (dry_run ? ": would point at " : ": now points at ") + text + " (was " +
                  r.old_text + ")");
    ++tally.relinked;
  }
}

// The renames made (or, in a dry run, to make), in order, as absolute paths.
std::vector<std::pair<std::string, std::string>> MadeRenames(
    const std::vector<renames::PlannedRename>& plans, const std::vector<bool>& done) {
  std::vector<std::pair<std::string, std::string>> made;
  for (size_t i = 0; i < plans.size(); ++i) {
    // Plans that failed or needed no rename have a false flag and are left out, so an empty result
    // means that no name changed.
    if (done[i])
      made.emplace_back(platform::NormalPath(plans[i].from), platform::NormalPath(plans[i].to));
  }
  return made;
}

// The pages among the files of the batch, each where it is once the renames are made (or, in a
// dry run, where it is now).
FileList PagesAfterRenames(const FileList& files, const std::vector<renames::PlannedRename>& plans,
                           const std::vector<bool>& done, bool dry_run,
                           const BackupPolicy& backups) {
  FileList pages;
  // In a dry run the disk still has the old names, so the pages must be opened by those, whatever
  // `done` says.
  const platform::RenameIndex made =
      dry_run ? platform::RenameIndex() : renames::RenamesDone(plans, done);
  // Goes over the files only; the folder plans that follow them in `plans` are not visited.
  for (size_t i = 0; i < files.files.size(); ++i) {
    const renames::PlannedRename& plan = plans[i];
    if (!plan.Found() || plan.is_folder ||
        !IsPageNotBackup(platform::NameOf(plan.from), backups.suffix))
      continue;
    // Copies the whole entry, so everything but the path stays as it was listed.
    ListedFile page = files.files[i];
    // The plan's own `to` is not enough: with X/A.HTM renamed to X/a.htm and X to x, the page is
    // now at x/a.htm.
    page.path = dry_run ? plan.from : made.After(plan.from);
    pages.files.push_back(std::move(page));
  }
  return pages;
}

// With 12 files, 5 renamed, 1 folder, no links, 6 unchanged and 1 failed, the line reads "12
// files: 5 renamed, 1 folder renamed, 6 already lowercase, 0 skipped, 1 failed". Folders and links
// are left out at zero, while the other counts are shown even then. `more` goes in as it is, so it
// has to end with its own comma and space.
std::string RenameSummary(size_t files, const RenameTally& t, bool dry_run,
                          const std::string& more) {
  std::string line = Counted(static_cast<long long>(files), "file", "files") + ": " +
                     text::Grouped(t.renamed) + (dry_run ? " to rename, " : " renamed, ");
  if (t.folders > 0)
    line += Counted(t.folders, "folder", "folders") + (dry_run ? " to rename, " : " renamed, ");
  if (t.relinked > 0)
    line += Counted(t.relinked, "link", "links") + (dry_run ? " to re-point, " : " re-pointed, ");
  line += more + text::Grouped(t.unchanged) + " already lowercase, " + text::Grouped(t.skipped) +
          " skipped, " + text::Grouped(t.failed) + " failed";
  if (!t.folders_left.empty()) {
    line += "; left with the old name:";
    for (const std::string& folder : t.folders_left)
      line += " " + folder;
  }
  return line;
}

}  // namespace runs
