#include "runs/FixRun.h"

#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "check/Resolver.h"
#include "platform/Files.h"
#include "platform/PagePlaces.h"
#include "platform/PathText.h"
#include "platform/PlacedFiles.h"
#include "platform/ReadFile.h"
#include "platform/Resources.h"
#include "platform/SafeSave.h"
#include "runs/Backup.h"
#include "text/Encoding.h"
#include "text/Printable.h"
#include "text/TextForm.h"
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

// Whether the file now at `place` is one the run has fixed already, as it stands (a style
// sheet imported many times), told by its status alone, so that it is not read again. Anything
// that cannot be told so is read, and the read tells of it.
bool FixRun::DoneAlready(const platform::Place& place) const {
  const auto now = platform::RegularFileAtPlace(place);
  return now && now.value() && run_.Seen(*now.value());
}

// Fixes the file at `place` (a page, or a style sheet when `css`), read and saved there, the
// first time the run comes to it. False when it could not be read. A file the run has no room
// for fails alone, named, and the run goes on.
bool FixRun::FixFile(const platform::Place& place, bool css) {
  if (DoneAlready(place))
    return true;
  const std::string& path = place.path;
  platform::FileStamp stamp;
  std::string bytes;
  if (platform::Status read =
          platform::ReadPlaced(place, bytes, &stamp, platform::Reading::kTextOnly);
      !read) {
    Failed(path, read.error());
    return false;
  }
  if (!run_.FirstTime(stamp))
    return true;
  ++pages_;
  const platform::Status held =
      platform::WithinMemory(path, [&] { FixRead(place, css, bytes, stamp); });
  if (!held)
    Failed(path, held.error());
  return true;
}

// The fix of a file read as `bytes` (a binary file's first block alone).
void FixRun::FixRead(const platform::Place& place, bool css, std::string& bytes,
                     const platform::FileStamp& stamp) {
  const std::string& path = place.path;
  const text::TextForm form = text::FormOf(bytes);
  const bool steps_before = settings_.before_fix && !css;
  // Nor can a step before the fix (migrate's tails, made of bytes) change UTF-16 or UTF-32.
  if (form == text::TextForm::kBinary || (form != text::TextForm::kBytes && steps_before)) {
    LeaveNotText(path, css, text::NotTextReason(form));
    return;
  }
  // A byte-order mark of UTF-16 or UTF-32 says what the file is, whatever encoding was chosen.
  const std::string encoding = form != text::TextForm::kBytes ? std::string(text::EncodingOf(form))
                               : css ? text::SheetEncoding(bytes, settings_.fix.encoding)
                                     : text::PageEncoding(bytes, settings_.fix.encoding);
  const bool by_bytes = text::ReadsByteForByte(encoding);
  if (!by_bytes && !steps_before) {
    (void)ShowNotMended(path, css, bytes, encoding);
    return;
  }
  // A fix changes bytes inside lines only, so every line pairs with its own (however many
  // lines the file has).
  size_t paired_lines = std::numeric_limits<size_t>::max();
  std::string changed;
  const std::string* to_fix = &bytes;
  if (steps_before) {
    changed = bytes;
    to_fix = &changed;
    std::string why;
    const FixRunSettings::Step step = settings_.before_fix(changed, paired_lines, why);
    if (step == FixRunSettings::Step::kPassOver && !run_.file(current_).root.empty()) {
      run_.report().Problem(path + ": left as it is: " + why);
      return;
    }
    if (step != FixRunSettings::Step::kGo) {
      run_.Failed(path, path + ": " + why, current_);
      return;
    }
  }
  check::FixedPage fixed;
  if (by_bytes) {
    check::FixOptions options = settings_.fix;
    options.copy = false;  // the edits alone: a page left as it is costs no copy
    fixed = fixer_.Fix(*to_fix, FolderFor(path), css, options);
    for (std::string& sheet : fixed.sheets)
      sheets_.push_back(std::move(sheet));
    Report(path, fixed);
  } else if (!ShowNotMended(path, css, *to_fix, encoding)) {
    return;  // failed: the step's change is not saved either
  }
  const bool before_fix_changed = to_fix != &bytes && changed != bytes;
  if (fixed.edits.empty() && !before_fix_changed)
    return;
  ++saved_;
  // A dry run without a diff needs no new bytes: an edit always changes some.
  if (run_.options().dry_run && !run_.options().diff)
    return;
  std::string after =
      fixed.edits.empty() ? std::move(changed) : check::WithEdits(*to_fix, fixed.edits);
  changed = {};
  run_.ShowDiff(path, bytes, after, paired_lines);
  if (!run_.options().dry_run)
    Save(place, bytes, after, stamp);
}

// A file that is no text (an image saved as .htm) is no page: a page a folder walk found, and
// a style sheet, are passed over, said with the reason; a page named by the user fails.
void FixRun::LeaveNotText(const std::string& path, bool css, std::string_view why) {
  if (css || !run_.file(current_).root.empty())
    run_.report().Problem(path + ": left as it is: " + std::string(why));
  else
    run_.Failed(path, path + ": " + std::string(why), current_);
}

// A file in an encoding that does not read byte for byte (UTF-16, UTF-32, ISO-2022-JP...)
// would need every byte written again to mend a reference, which a mending never does: its
// references are read from it as UTF-8 and counted as any others, and one that letter case
// would mend makes the file fail, left as it is, with what it holds. Whether it did not fail.
bool FixRun::ShowNotMended(const std::string& path, bool css, std::string_view bytes,
                           const std::string& encoding) {
  const std::optional<std::string> utf8 = text::PageAsUtf8(bytes, encoding);
  if (!utf8) {
    run_.Failed(path, path + ": not read: its bytes are not valid " + encoding, current_);
    return false;
  }
  check::FixOptions options = settings_.fix;
  options.encoding = "UTF-8";
  options.copy = false;
  check::FixedPage fixed = fixer_.Fix(*utf8, FolderFor(path), css, options);
  for (std::string& sheet : fixed.sheets)
    sheets_.push_back(std::move(sheet));
  long long to_mend = 0;
  std::erase_if(fixed.changes, [&to_mend](const LinkChange& c) {
    to_mend += c.kind == LinkChange::Kind::kFixed ? 1 : 0;
    return c.kind == LinkChange::Kind::kFixed;
  });
  Report(path, fixed);
  if (to_mend > 0) {
    run_.Failed(path,
                path + ": not mended: " + Counted(to_mend, "reference", "references") +
                    " to mend in its letter case, but it is " + encoding +
                    " text, which is not rewritten to mend references",
                current_);
  }
  return to_mend == 0;
}

// The folder a file's references are resolved from, where it is once the renames are made.
std::string FixRun::FolderFor(const std::string& path) const {
  std::string folder = platform::FolderOf(platform::NormalPath(path));
  return settings_.after_renames ? settings_.after_renames(folder) : folder;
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
    auto index = std::make_shared<const platform::RenameIndex>(made);
    settings.on_disk = [index](const std::string& p) { return index->Before(p); };
    settings.after_renames = [index](const std::string& p) { return index->After(p); };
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
