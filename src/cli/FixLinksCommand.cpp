
#include <CLI/CLI.hpp>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/LinkFixer.h"
#include "check/Resolver.h"
#include "cli/Backup.h"
#include "cli/Commands.h"
#include "cli/PageRun.h"
#include "platform/Files.h"
#include "platform/Folder.h"
#include "platform/PagePlaces.h"
#include "platform/PathText.h"
#include "platform/Place.h"
#include "platform/ReadFile.h"
#include "platform/SafeSave.h"
#include "text/Printable.h"
#include "vcl/core/Classes.h"

namespace cli {

namespace {

using check::LinkChange;

// The path with every link resolved; "" when it cannot be.
std::string RealPath(const std::string& path) {
  platform::Result<std::string> real = platform::CanonicalPath(path);
  return real ? std::move(real).value() : std::string();
}

// Fixes pages and the style sheets they link to, each file once, and counts what it did.
class FixRun {
 public:
  FixRun(PageRun& run, std::string root)
      : run_(run), real_root_(RealPath(root)), fixer_(std::move(root)) {
    // The style sheets are reached from the root as opened here, once.
    platform::Result<platform::Folder> top = platform::OpenFolderFollowingLinks(fixer_.root());
    if (top)
      root_folder_ = std::make_shared<const platform::Folder>(std::move(top).value());
    else
      root_error_ = top.error();
  }

  // Fixes page i of the run, and the style sheets it links to.
  void Page(int i) {
    current_ = i;
    run_.Starting(i);
    std::optional<platform::Place> place = run_.FindPlace(i);
    if (!place)
      return;
    FixFile(*place, false);
    while (!sheets_.empty()) {
      const std::string sheet = std::move(sheets_.back());
      sheets_.pop_back();
      if (!IsOwnSheet(sheet) || failed_sheets_.count(sheet) > 0)
        continue;
      platform::Result<platform::Place> at = SheetPlace(sheet);
      if (!at)
        Failed(sheet, at.error());
      if (!at || !FixFile(at.value(), true))
        failed_sheets_.insert(sheet);  // said once, however many pages link to it
    }
  }

  int Finish() {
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
    return run_.ExitCode();
  }

 private:
  // A style sheet was not named by the user: it is rewritten only when it is a file of its
  // own inside the root, never through a symbolic link.
  bool IsOwnSheet(const std::string& sheet) {
    const std::string& root = fixer_.root();
    const std::string below = root == "/"                     ? sheet
                              : sheet.starts_with(root + "/") ? sheet.substr(root.size())
                                                              : "";
    if (!below.empty() && !real_root_.empty() &&
        RealPath(sheet) == (real_root_ == "/" ? below : real_root_ + below))
      return true;
    if (passed_over_.insert(sheet).second) {
      run_.progress().Err(kErrorPrefix + ("passed over " + sheet) +
                          ": a style sheet reached through a symbolic link, which fix-links "
                          "does not follow");
    }
    return false;
  }

  // The style sheet's place: below the root, reached one name at a time with no link followed.
  platform::Result<platform::Place> SheetPlace(const std::string& sheet) {
    if (!root_folder_)
      return root_error_;
    return run_.places().Below(root_folder_, sheet);
  }

  // Fixes the file at `place` (a page, or a style sheet when `css`), read and saved there, the
  // first time the run comes to it. False when it could not be read.
  bool FixFile(const platform::Place& place, bool css) {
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
    check::FixedPage fixed = fixer_.Fix(bytes, platform::FolderOf(check::NormalPath(path)), css);
    for (std::string& sheet : fixed.sheets)
      sheets_.push_back(std::move(sheet));
    Report(path, fixed);
    if (fixed.bytes == bytes)
      return true;
    // A fix changes bytes inside lines only, so every line pairs with its own (however many
    // lines the file has).
    run_.ShowDiff(path, bytes, fixed.bytes, std::numeric_limits<size_t>::max());
    ++saved_;
    if (run_.options().dry_run)
      return true;
    // Beside the file itself, where a named page is a link.
    const std::string backup = run_.BackupName(platform::FilePathOf(place));
    platform::SaveOptions save = run_.SaveKeeping(backup, bytes);
    save.read_as = &stamp;
    save.at = &place;
    platform::Result<platform::SaveNotes> saved =
        platform::WriteFileSafely(path, fixed.bytes, save);
    if (!saved) {
      --saved_;
      Failed(path, saved.error());
    } else {
      run_.FirstTime(saved.value().saved_as);  // the file as saved is done, too
    }
    return true;
  }

  void Failed(const std::string& path, const platform::Error& error) {
    run_.Failed(path, error.Describe(), current_);
  }

  void Report(const std::string& path, const check::FixedPage& fixed) {
    for (const LinkChange& c : fixed.changes) {
      const std::string where = path + ":" + std::to_string(c.line) + ": ";
      switch (c.kind) {
        case LinkChange::Kind::kFixed:
          ++fixed_;
          if (run_.options().dry_run)
            run_.progress().Out(where + c.before + " -> " + c.after);
          break;
        case LinkChange::Kind::kAmbiguous:
          ++ambiguous_;
          run_.progress().Out(where + c.before + ": ambiguous: several names in " + c.after +
                              " match it in other letter cases; left as it is");
          break;
        case LinkChange::Kind::kMissing:
          ++missing_;
          break;
      }
    }
  }

  PageRun& run_;
  std::string real_root_;
  std::set<std::string> passed_over_;
  std::set<std::string> failed_sheets_;
  std::shared_ptr<const platform::Folder> root_folder_;
  platform::Error root_error_;  // why the root could not be opened, when it could not
  check::LinkFixer fixer_;
  std::vector<std::string> sheets_;
  int current_ = 0;  // the page being fixed
  long long pages_ = 0, saved_ = 0, fixed_ = 0, ambiguous_ = 0, missing_ = 0;
};

}  // namespace

CLI::App* AddFixLinksCommand(CLI::App& app, FixLinksOptions& o) {
  CLI::App* fix = app.add_subcommand(
      "fix-links",
      "Rewrite each local reference whose target is missing only because of letter case so "
      "that it names the file as it is");
  fix->add_option("--root", o.root, kRootHelp)->type_name("DIR");
  fix->add_flag("--backup{-}", o.backup,
                "Keep each changed file's previous bytes, as replace --backup does")
      ->option_text("[=CONTROL]");
  AddSuffixOption(*fix, o.suffix);
  AddDiffOption(*fix, o.diff, "file");
  fix->add_flag("--no-fsync", o.no_sync, "Do not flush files to disk (for measurements)")
      ->group("");
  AddCommonOptions(*fix, o.common);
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
  FileList files;
  try {
    auto is_page = [&](const std::string& name) { return IsPageNotBackup(name, backups->suffix); };
    files = CollectFiles(o.common, s, is_page);
  } catch (const vcl::EStreamError& e) {
    PrintLine(s.err, kErrorPrefix + e.Describe());
    return kUsage;
  }
  std::optional<std::string> root = SiteRoot(o.root, o.common, files, s);
  if (!root)
    return kUsage;
  PageRun run(s,
              {.quiet = o.common.quiet,
               .dry_run = o.common.dry_run,
               .diff = o.diff,
               .backups = *backups,
               .save = {.sync = !o.no_sync}},
              std::move(files));
  FixRun fix(run, *root);
  for (int i = 0; i < run.count(); ++i)
    fix.Page(i);
  return fix.Finish();
}

}  // namespace cli
