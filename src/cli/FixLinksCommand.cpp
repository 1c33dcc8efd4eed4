#include <sys/stat.h>

#include <cstdlib>

#include <CLI/CLI.hpp>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "check/LinkFixer.h"
#include "check/Resolver.h"
#include "cli/Backup.h"
#include "cli/Commands.h"
#include "cli/Diff.h"
#include "cli/Paths.h"
#include "cli/Progress.h"
#include "platform/CasePaths.h"
#include "platform/PathText.h"
#include "platform/ReadFile.h"
#include "platform/SafeSave.h"
#include "text/Ascii.h"
#include "text/Printable.h"
#include "vcl/core/Classes.h"

namespace cli {

namespace {

using check::LinkChange;

// Fixes pages and the style sheets they link to, each file once, and counts what it did.
class FixRun {
 public:
  FixRun(const FixLinksOptions& o, const Streams& s, std::string root, BackupPolicy backups)
      : o_(o),
        progress_(s, o.common.quiet),
        real_root_(RealPath(root)),
        fixer_(std::move(root)),
        backups_(std::move(backups)),
        save_{.sync = !o.no_sync} {
    if (o.diff) {
      const std::optional<std::string> no_color = s.Env("NO_COLOR");
      diff_style_ = DiffStyle{
          .colour = DiffColourWanted(s.out_is_terminal, no_color ? no_color->c_str() : nullptr),
          .escape_controls = s.out_is_terminal};
    }
  }

  void Page(const std::string& path) {
    if (!FirstTime(path))
      return;
    FixFile(path, false);
    while (!sheets_.empty()) {
      const std::string sheet = std::move(sheets_.back());
      sheets_.pop_back();
      if (IsOwnSheet(sheet) && FirstTime(sheet))
        FixFile(sheet, true);
    }
  }
  void Unread(const std::string& listed, const std::string& why) {
    ++failed_;
    progress_.Err(kErrorPrefix + WithListedPath(listed, why));
  }
  Progress& progress() { return progress_; }

  int Finish() {
    progress_.Done();
    if (!o_.common.quiet) {
      std::string summary =
          Counted(pages_, "file", "files") + " read, " + Counted(saved_, "file", "files") +
          (o_.common.dry_run ? " to change" : " changed") + ": " +
          Counted(fixed_, "reference", "references") + " fixed, " + text::Grouped(ambiguous_) +
          " ambiguous, " + text::Grouped(missing_) + " still missing";
      if (failed_ > 0)
        summary += ", " + Counted(failed_, "file", "files") + " failed";
      if (o_.common.dry_run)
        summary += "; a dry run, nothing was changed";
      progress_.Err(summary);
    }
    return failed_ > 0 ? kFailed : kOk;
  }

 private:
  static std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    std::string out = real != nullptr ? real : "";
    std::free(real);
    return out;
  }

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
      progress_.Err(kErrorPrefix + ("passed over " + sheet) +
                    ": a style sheet reached through a symbolic link, which fix-links does not "
                    "follow");
    }
    return false;
  }

  // A file reached twice (named twice, in two letter cases, or linked from several pages) is
  // fixed once.
  bool FirstTime(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) != 0 || done_.insert({st.st_dev, st.st_ino}).second;
  }

  void FixFile(const std::string& path, bool css) {
    platform::FileStamp stamp;
    platform::Result<std::string> read = platform::ReadFileBytes(path, &stamp);
    if (!read) {
      Unread(path, read.error().Describe());
      return;
    }
    ++pages_;
    const std::string& bytes = read.value();
    check::FixedPage fixed = fixer_.Fix(bytes, platform::FolderOf(check::NormalPath(path)), css);
    for (std::string& sheet : fixed.sheets)
      sheets_.push_back(std::move(sheet));
    Report(path, fixed);
    if (fixed.bytes == bytes)
      return;
    if (diff_style_)
      ShowDiff(path, bytes, fixed.bytes);
    ++saved_;
    if (o_.common.dry_run)
      return;
    try {
      if (backups_.On())
        BackUpPage(path, backups_.NameFor(path), save_);
    } catch (const vcl::EStreamError& e) {
      Unread(path, e.Describe());
      return;
    }
    platform::SaveOptions save = save_;
    save.read_as = &stamp;
    platform::Result<platform::SaveNotes> saved =
        platform::WriteFileSafely(path, fixed.bytes, save);
    if (!saved) {
      --saved_;
      Unread(path, saved.error().Describe());
    }
  }

  // A fix changes bytes inside lines only, so every line pairs with its own (however many
  // lines the file has).
  void ShowDiff(const std::string& path, std::string_view before, std::string_view after) {
    std::ostringstream text;
    WriteDiff(text,
              {.old_label = path,
               .new_label = path,
               .old_bytes = before,
               .new_bytes = after,
               .paired_lines = std::numeric_limits<size_t>::max()},
              *diff_style_);
    std::string lines = std::move(text).str();
    if (lines.empty())
      return;
    lines.pop_back();  // the last line break; Out ends the text with its own
    progress_.Out(lines, Progress::Text::kAsIs);
  }

  void Report(const std::string& path, const check::FixedPage& fixed) {
    for (const LinkChange& c : fixed.changes) {
      const std::string where = path + ":" + std::to_string(c.line) + ": ";
      switch (c.kind) {
        case LinkChange::Kind::kFixed:
          ++fixed_;
          if (o_.common.dry_run)
            progress_.Out(where + c.before + " -> " + c.after);
          break;
        case LinkChange::Kind::kAmbiguous:
          ++ambiguous_;
          progress_.Out(where + c.before + ": ambiguous: several names in " + c.after +
                        " match it in other letter cases; left as it is");
          break;
        case LinkChange::Kind::kMissing:
          ++missing_;
          break;
      }
    }
  }

  const FixLinksOptions& o_;
  Progress progress_;
  std::string real_root_;
  std::set<std::string> passed_over_;
  check::LinkFixer fixer_;
  BackupPolicy backups_;
  platform::SaveOptions save_;
  std::optional<DiffStyle> diff_style_;  // with --diff
  std::set<std::pair<dev_t, ino_t>> done_;
  std::vector<std::string> sheets_;
  long long pages_ = 0, saved_ = 0, fixed_ = 0, ambiguous_ = 0, missing_ = 0, failed_ = 0;
};

}  // namespace

CLI::App* AddFixLinksCommand(CLI::App& app, FixLinksOptions& o) {
  CLI::App* fix = app.add_subcommand(
      "fix-links",
      "Rewrite each local reference whose target is missing only because of letter case so "
      "that it names the file as it is");
  fix->add_option("--root", o.root,
                  "The folder that a reference starting with \"/\" is taken from (default: the "
                  "common folder of the PATHs)")
      ->type_name("DIR");
  fix->add_flag("--backup{-}", o.backup,
                "Keep each changed file's previous bytes, as replace --backup does")
      ->option_text("[=CONTROL]");
  AddSuffixOption(*fix, o.suffix);
  fix->add_flag("--diff", o.diff,
                "With --dry-run: show each file's change as a unified diff (coloured on a "
                "terminal unless NO_COLOR is set)");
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
  FixRun run(o, s, *root, *backups);
  platform::FolderListings listings;
  for (size_t i = 0; i < files.files.size(); ++i) {
    const ListedFile& f = files.files[i];
    run.progress().Show(static_cast<int>(i + 1), static_cast<int>(files.files.size()), f.path);
    std::string page = f.path;
    if (f.root.empty()) {
      platform::Result<std::string> found =
          platform::ResolveCaseInsensitive(f.path, text::LowerCase(f.path), &listings);
      if (!found) {
        run.Unread(f.path, found.error().Describe());
        continue;
      }
      page = std::move(found).value();
    }
    run.Page(page);
  }
  const int code = run.Finish();
  return files.walk_failed ? kFailed : code;
}

}  // namespace cli
