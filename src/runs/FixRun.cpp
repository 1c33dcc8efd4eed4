#include "runs/FixRun.h"

#include <limits>
#include <optional>
#include <utility>

#include "check/Resolver.h"
#include "platform/Files.h"
#include "platform/PagePlaces.h"
#include "platform/PathText.h"
#include "platform/ReadFile.h"
#include "platform/SafeSave.h"
#include "runs/Backup.h"
#include "text/Printable.h"
#include "vcl/core/Classes.h"

namespace runs {

namespace {

using check::LinkChange;

// The path with every link resolved; "" when it cannot be.
std::string RealPath(const std::string& path) {
  platform::Result<std::string> real = platform::CanonicalPath(path);
  return real ? std::move(real).value() : std::string();
}

}  // namespace

FixRun::FixRun(PageRun& run, std::string root, FixRunSettings settings)
    : run_(run),
      real_root_(RealPath(root)),
      fixer_(std::move(root)),
      settings_(std::move(settings)) {
  // The style sheets are reached from the root as opened here, once, and so are the pages named
  // below it.
  platform::Result<platform::Folder> top = platform::OpenNamedFolder(fixer_.root());
  if (top) {
    root_folder_ = std::make_shared<const platform::Folder>(std::move(top).value());
    run_.places().AddWorkFolder(root_folder_);
  } else {
    root_error_ = top.error();
  }
}

void FixRun::Page(int i) {
  current_ = i;
  run_.Starting(i);
  std::optional<platform::Place> place = run_.FindPlace(i);
  if (!place)
    return;
  FixFile(*place, false);
  while (!sheets_.empty()) {
    std::string sheet = std::move(sheets_.back());
    sheets_.pop_back();
    if (settings_.on_disk)
      sheet = settings_.on_disk(sheet);
    if (!IsOwnSheet(sheet) || failed_sheets_.count(sheet) > 0)
      continue;
    platform::Result<platform::Place> at = SheetPlace(sheet);
    if (!at)
      Failed(sheet, at.error());
    if (!at || !FixFile(at.value(), true))
      failed_sheets_.insert(sheet);  // said once, however many pages link to it
  }
}

bool FixRun::Finish() {
  run_.Finish();
  const bool dry_run = run_.options().dry_run;
  std::string summary = Counted(pages_, "file", "files") + " read, " +
                        Counted(saved_, "file", "files") + (dry_run ? " to change" : " changed") +
                        ": " + Counted(fixed_, "reference", "references") + " fixed, " +
                        text::Grouped(ambiguous_) + " ambiguous, " + text::Grouped(missing_) +
                        " still missing";
  if (run_.failures() > 0)
    summary += ", " + Counted(run_.failures(), "file", "files") + " failed";
  if (dry_run)
    summary += "; a dry run, nothing was changed";
  run_.Summary(summary);
  return run_.AnyFailed();
}

// A style sheet was not named by the user: it is rewritten only when it is a file of its own
// inside the root, never through a symbolic link.
bool FixRun::IsOwnSheet(const std::string& sheet) {
  const std::string& root = fixer_.root();
  const std::string below = root == "/"                     ? sheet
                            : sheet.starts_with(root + "/") ? sheet.substr(root.size())
                                                            : "";
  if (!below.empty() && !real_root_.empty() &&
      RealPath(sheet) == (real_root_ == "/" ? below : real_root_ + below))
    return true;
  if (passed_over_.insert(sheet).second) {
    run_.report().Problem("passed over " + sheet +
                          ": a style sheet reached through a symbolic link, which fix-links "
                          "does not follow");
  }
  return false;
}

// The style sheet's place: below the root, reached one name at a time with no link followed.
platform::Result<platform::Place> FixRun::SheetPlace(const std::string& sheet) {
  if (!root_folder_)
    return root_error_;
  return run_.places().Below(root_folder_, sheet);
}

// Fixes the file at `place` (a page, or a style sheet when `css`), read and saved there, the
// first time the run comes to it. False when it could not be read.
bool FixRun::FixFile(const platform::Place& place, bool css) {
  const std::string& path = place.path;
  platform::FileStamp stamp;
  std::string bytes;
  if (platform::Status read = platform::ReadPlaced(place, bytes, &stamp); !read) {
    Failed(path, read.error());
    return false;
  }
  if (!run_.FirstTime(stamp))
    return true;
  ++pages_;
  // A fix changes bytes inside lines only, so every line pairs with its own (however many
  // lines the file has).
  size_t paired_lines = std::numeric_limits<size_t>::max();
  std::string changed;
  const std::string* to_fix = &bytes;
  if (settings_.before_fix && !css) {
    changed = bytes;
    to_fix = &changed;
    std::string why;
    const FixRunSettings::Step step = settings_.before_fix(changed, paired_lines, why);
    if (step == FixRunSettings::Step::kPassOver && !run_.file(current_).root.empty()) {
      run_.report().Problem(path + ": left as it is: " + why);
      return true;
    }
    if (step != FixRunSettings::Step::kGo) {
      run_.Failed(path, path + ": " + why, current_);
      return true;
    }
  }
  std::string folder = platform::FolderOf(platform::NormalPath(path));
  if (settings_.after_renames)
    folder = settings_.after_renames(folder);
  check::FixedPage fixed = fixer_.Fix(*to_fix, folder, css, settings_.fix);
  for (std::string& sheet : fixed.sheets)
    sheets_.push_back(std::move(sheet));
  Report(path, fixed);
  if (fixed.bytes == bytes)
    return true;
  run_.ShowDiff(path, bytes, fixed.bytes, paired_lines);
  ++saved_;
  if (!run_.options().dry_run)
    Save(place, bytes, fixed.bytes, stamp);
  return true;
}

void FixRun::Save(const platform::Place& place, const std::string& bytes, const std::string& fixed,
                  const platform::FileStamp& stamp) {
  platform::QueuedSave save;
  save.at = place;
  save.read_as = stamp;
  // Beside the file itself, where a named page is a link.
  const std::string backup = run_.BackupName(platform::FilePathOf(place));
  if (!backup.empty()) {
    save.backup = platform::NameOf(backup);
    save.old_bytes = bytes;
  }
  save.done = [this, path = place.path,
               page = current_](const platform::Result<platform::SaveNotes>& saved) {
    if (!saved) {
      --saved_;
      run_.Failed(path, vcl::Describe(saved.error()), page);
    } else {
      run_.FirstTime(saved.value().saved_as);  // the file as saved is done, too
    }
  };
  run_.Save(std::move(save), fixed);
}

void FixRun::Failed(const std::string& path, const platform::Error& error) {
  run_.Failed(path, vcl::Describe(error), current_);
}

void FixRun::Report(const std::string& path, const check::FixedPage& fixed) {
  // The place is spelled out only for a change that is said.
  auto where = [&path](const LinkChange& c) { return path + ":" + std::to_string(c.line) + ": "; };
  for (const LinkChange& c : fixed.changes) {
    switch (c.kind) {
      case LinkChange::Kind::kFixed:
        ++fixed_;
        if (run_.options().dry_run)
          run_.report().Result(where(c) + c.before + " -> " + c.after);
        break;
      case LinkChange::Kind::kAmbiguous:
        ++ambiguous_;
        run_.report().Result(where(c) + c.before + ": ambiguous: several names in " + c.after +
                             " match it in other letter cases; left as it is");
        break;
      case LinkChange::Kind::kMissing:
        ++missing_;
        break;
    }
  }
}

long long MendPages(Reporter& report, const PageRunOptions& options, FileList pages,
                    const std::string& root, FixRunSettings settings,
                    const platform::RenameList& made, long long& failed) {
  if (options.dry_run && !made.empty()) {
    settings.on_disk = [&made](const std::string& p) {
      return platform::PathBeforeRenames(p, made);
    };
    settings.after_renames = [&made](const std::string& p) {
      return platform::PathAfterRenames(p, made);
    };
  }
  PageRun run(report, options, std::move(pages));
  FixRun fix(run, root, std::move(settings));
  if (options.dry_run)
    fix.resolver().Pretend(made);
  for (int i = 0; i < run.count(); ++i)
    fix.Page(i);
  run.Finish();
  failed += run.failures();
  return fix.fixed();
}

}  // namespace runs
