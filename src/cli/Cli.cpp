#include "cli/Cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "check/Report.h"
#include "check/Resolver.h"
#include "check/SiteChecker.h"
#include "cli/Paths.h"
#include "platform/ReadFile.h"
#include "platform/SafeSave.h"
#include "rewrite/FileNames.h"
#include "rewrite/ReplaceRun.h"

namespace cli {

namespace {

enum Exit { kOk = 0, kFailed = 1, kUsage = 2 };

struct CommonOptions {
  std::vector<std::string> paths;
  std::string list_file;
  bool dry_run = false;
  bool quiet = false;
};

void AddCommonOptions(CLI::App& cmd, CommonOptions& o) {
  cmd.add_option("--list", o.list_file, "Read more paths from FILE, one per line ('-': stdin)");
  cmd.add_flag("--dry-run", o.dry_run, "Show what would be done, and change nothing");
  cmd.add_flag("-q,--quiet", o.quiet, "Show no progress");
  cmd.add_option("PATH", o.paths, "A file, or a folder to take the files under");
}

// Progress on standard error, one line rewritten in place, only on a terminal.
class Progress {
 public:
  Progress(const Streams& s, bool quiet) : err_(s.err), shown_(s.err_is_terminal && !quiet) {}
  ~Progress() { Done(); }
  void Show(int done, int total, const std::string& path) {
    if (!shown_)
      return;
    err_ << "\r\033[K" << done << "/" << total << " " << path << std::flush;
    dirty_ = true;
  }
  void Done() {
    if (dirty_)
      err_ << "\r\033[K" << std::flush;
    dirty_ = false;
  }

 private:
  std::ostream& err_;
  bool shown_;
  bool dirty_ = false;
};

// The file list the command works on: the PATHs, expanded, then the lines of --list (also
// handed back in `listed_out` when given).
std::vector<std::string> CollectFiles(const CommonOptions& o, const Streams& s,
                                      const std::function<bool(const std::string&)>& wanted,
                                      std::vector<std::string>* listed_out = nullptr) {
  std::vector<std::string> files = ExpandPaths(o.paths, wanted);
  if (o.list_file.empty())
    return files;
  std::vector<std::string> listed;
  if (o.list_file == "-") {
    listed = ReadListLines(s.in);
  } else {
    std::ifstream in(o.list_file, std::ios::binary);
    if (!in)
      vcl::RaiseFileError(platform::ErrorOf(platform::Op::kOpen, o.list_file, errno));
    listed = ReadListLines(in);
  }
  files.insert(files.end(), listed.begin(), listed.end());
  if (listed_out != nullptr)
    *listed_out = std::move(listed);
  return files;
}

// Keeps the page's bytes as they are on disk as `backup`, which is replaced only by a complete
// new copy. A new backup is first created empty with the page's permissions, since it holds
// the same text; it is removed again if the copy fails.
void BackUpPage(const std::string& page, const std::string& backup,
                const platform::SaveOptions& save) {
  platform::Result<std::string> bytes = platform::ReadFileBytes(page);
  if (!bytes)
    vcl::RaiseFileError(bytes.error());
  bool created = false;
  struct stat st;
  if (::stat(page.c_str(), &st) == 0) {
    int fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    st.st_mode & 0777);
    if (fd >= 0) {
      created = true;
      ::close(fd);
    }
  }
  platform::Status saved = platform::WriteFileSafely(backup, bytes.value(), save);
  if (!saved) {
    if (created)
      ::unlink(backup.c_str());
    vcl::RaiseFileError(saved.error());
  }
}

// Follows the replace run of the batch command: progress, backups, warnings, the dry run's
// report.
class BatchRun : public rewrite::RunObserver {
 public:
  BatchRun(const Streams& s, bool quiet, bool dry_run, std::string backup_suffix,
           const platform::SaveOptions& save)
      : s_(s),
        progress_(s, quiet),
        dry_run_(dry_run),
        backup_suffix_(std::move(backup_suffix)),
        save_(save) {}

  void PageStarting(int index, int count, const std::string& path) override {
    current_ = path;
    progress_.Show(index, count, path);
  }
  // A failed backup raises like a failed save, before the page is touched.
  void PageSaving(const std::string& opened) override {
    if (!backup_suffix_.empty()) {
      current_ = opened + backup_suffix_;
      BackUpPage(opened, current_, save_);
    }
    current_ = opened;
  }
  void PageFinished(const rewrite::PageReport& r) override {
    if (r.links > 1) {
      progress_.Done();
      s_.err << "warning: " << r.opened << " had " << r.links
             << " hard links; it is now a file of its own, and its other names keep the old "
                "text\n";
    }
    if (dry_run_)
      ReportCut(r);
  }
  void Finish() { progress_.Done(); }
  // The page being read or saved, for errors whose message does not name it.
  const std::string& CurrentPage() const { return current_; }

 private:
  void ReportCut(const rewrite::PageReport& r) {
    s_.out << r.opened << ": ";
    if (r.cut.reason == rewrite::CutReason::kNone) {
      s_.out << "no tail found\n";
      return;
    }
    s_.out << "cut at line " << r.cut.line + 1 << ", column " << r.cut.column << " by "
           << (r.cut.reason == rewrite::CutReason::kMarker ? "marker" : "closing body tag") << "\n";
  }

  const Streams& s_;
  Progress progress_;
  bool dry_run_;
  std::string backup_suffix_;  // empty: no backups
  platform::SaveOptions save_;
  std::string current_;
};

int RunReplace(const CommonOptions& o, const std::string& marker, const std::string& with,
               const std::string& backup_suffix, bool no_sync, const Streams& s) {
  if (marker == rewrite::kPlaceholderMarker) {
    s.err << "quillbrook-cli: the marker is still the placeholder \"" << marker
          << "\"; give the text at which the tail begins. Nothing was changed.\n";
    return kUsage;
  }
  if (backup_suffix.find('/') != std::string::npos) {
    s.err << "quillbrook-cli: the backup suffix \"" << backup_suffix
          << "\" must not contain \"/\"\n";
    return kUsage;
  }
  const platform::SaveOptions save{.sync = !no_sync};
  BatchRun run(s, o.quiet, o.dry_run, backup_suffix, save);
  vcl::TStrings list, page, replacement;
  try {
    if (!with.empty())
      replacement.LoadFromFile(with);
    // The backups of an earlier run are not pages to rewrite (nor to back up again).
    auto is_page = [&](const std::string& name) {
      return IsPageName(name) && (backup_suffix.empty() || !name.ends_with(backup_suffix));
    };
    for (const std::string& f : CollectFiles(o, s, is_page))
      list.Add(f);
  } catch (const vcl::EStreamError& e) {
    s.err << "quillbrook-cli: " << e.Describe() << "\n";
    return kUsage;
  }
  try {
    rewrite::ReplaceRun({marker, list, page, replacement}, run,
                        {.save = !o.dry_run, .save_options = save});
  } catch (const vcl::EStreamError& e) {
    run.Finish();
    // "Stream write error" names no file: say which page it was.
    std::string text = e.Describe();
    const std::string& current = run.CurrentPage();
    if (!current.empty() && text.find(current) == std::string::npos)
      text = current + ": " + text;
    s.err << "quillbrook-cli: " << text << "\n";
    return kFailed;
  }
  return kOk;
}

bool AnyFile(const std::string&) {
  return true;
}

void ReportConflicts(const std::vector<rewrite::RenameConflict>& conflicts, std::ostream& err) {
  err << "quillbrook-cli: nothing was renamed, because these names would clash:\n";
  for (const rewrite::RenameConflict& c : conflicts) {
    err << "  " << c.target << " <-";
    for (const std::string& src : c.sources)
      err << " " << src;
    if (c.target_exists)
      err << " (the name is already taken by another file)";
    err << "\n";
  }
}

int RunLowercase(const CommonOptions& o, const Streams& s) {
  std::vector<rewrite::PlannedRename> plans;
  try {
    for (const std::string& f : CollectFiles(o, s, AnyFile))
      plans.push_back(rewrite::PlanRename(f));
  } catch (const vcl::EStreamError& e) {
    s.err << "quillbrook-cli: " << e.Describe() << "\n";
    return kUsage;
  }
  std::vector<rewrite::RenameConflict> conflicts = rewrite::FindConflicts(plans);
  if (!conflicts.empty()) {
    ReportConflicts(conflicts, s.err);
    return kFailed;
  }
  int result = kOk;
  Progress progress(s, o.quiet);
  for (size_t i = 0; i < plans.size(); ++i) {
    const rewrite::PlannedRename& plan = plans[i];
    progress.Show(static_cast<int>(i), static_cast<int>(plans.size()), plan.listed);
    if (!plan.Found()) {
      progress.Done();
      s.err << "quillbrook-cli: " << plan.error << ": No such file or directory\n";
      result = kFailed;
      continue;
    }
    if (!plan.NeedsRename())
      continue;
    if (o.dry_run) {
      s.out << plan.from << " -> " << plan.to << "\n";
      continue;
    }
    if (platform::Status renamed = rewrite::Rename(plan); !renamed) {
      progress.Done();
      s.err << "quillbrook-cli: " << renamed.error().Describe() << "\n";
      result = kFailed;
    }
  }
  return result;
}

struct CheckOptions {
  CommonOptions common;
  std::string root;
  std::string format = "text";
};

int RunCheck(const CheckOptions& o, const Streams& s) {
  if (o.common.paths.empty() && o.common.list_file.empty()) {
    s.err << "quillbrook-cli: check needs a PATH or --list\n";
    return kUsage;
  }
  std::vector<std::string> pages;
  std::vector<std::string> listed;
  try {
    pages = CollectFiles(o.common, s, IsPageName, &listed);
  } catch (const vcl::EStreamError& e) {
    s.err << "quillbrook-cli: " << e.Describe() << "\n";
    return kUsage;
  }
  std::string root;
  if (!o.root.empty()) {
    if (!check::LeadsToFolder(o.root)) {
      s.err << "quillbrook-cli: the root " << o.root << " is not a folder\n";
      return kUsage;
    }
    root = check::NormalPath(o.root);
  } else {
    std::vector<std::string> given = o.common.paths;
    given.insert(given.end(), listed.begin(), listed.end());
    root = check::CommonFolder(given);
  }
  const bool json = o.format == "json";
  check::SiteChecker checker(
      root,
      [&](const check::Finding& f) {
        s.out << (json ? check::FindingJson(f) : check::FindingText(f)) << "\n";
      },
      [&](const std::string&, const std::string& message) {
        s.err << "quillbrook-cli: " << message << "\n";
      });
  for (const std::string& page : pages)
    checker.CheckPage(page);
  const check::Summary& summary = checker.summary();
  // JSON output holds only the findings, one object a line; the summary is for people.
  (json ? s.err : s.out) << check::SummaryText(summary) << "\n";
  s.out.flush();
  return summary.missing > 0 || summary.pages_unread > 0 ? kFailed : kOk;
}

}  // namespace

int Run(const std::vector<std::string>& args, Streams streams) {
  CLI::App app{
      "Quillbrook: rewrites the tails of static web pages and lowercases their links "
      "and file names.",
      "quillbrook-cli"};
  app.set_version_flag("--version", QUILLBROOK_VERSION);
  app.require_subcommand(1);

  CommonOptions replace_opts;
  std::string marker, with, backup_suffix;
  bool no_sync = false;
  CLI::App* replace = app.add_subcommand(
      "replace",
      "In every page, lowercase link and image references and replace everything from the "
      "marker (or else the closing body tag) to the end with the new tail");
  replace->add_option("--marker", marker, "The text at which the tail begins")->required();
  replace->add_option("--with", with, "The file of replacement lines (default: none)");
  replace
      ->add_flag("--backup{~}", backup_suffix,
                 "Keep each page's previous bytes as PAGE~ (or PAGE+SUFFIX with "
                 "--backup=SUFFIX)")
      ->option_text("[=SUFFIX]");
  replace->add_flag("--no-fsync", no_sync, "Do not flush pages to disk (for measurements)")
      ->group("");
  AddCommonOptions(*replace, replace_opts);

  CommonOptions lower_opts;
  CLI::App* lowercase =
      app.add_subcommand("lowercase",
                         "Rename every listed file (for a folder, every file under it) to its "
                         "lowercase name");
  AddCommonOptions(*lowercase, lower_opts);

  CheckOptions check_opts;
  CLI::App* check = app.add_subcommand(
      "check",
      "Report every local link, image and frame reference that names no existing file with "
      "exactly that letter case");
  check->add_option("--root", check_opts.root,
                    "The folder that a reference starting with \"/\" is taken from (default: the "
                    "common folder of the PATHs)");
  check->add_option("--list", check_opts.common.list_file,
                    "Read more paths from FILE, one per line ('-': stdin)");
  check->add_option("--format", check_opts.format, "text (default), or json: one object a line")
      ->check(CLI::IsMember({"text", "json"}));
  check->add_option("PATH", check_opts.common.paths, "A page, or a folder to take the pages under");

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, streams.out, streams.err) == 0 ? kOk : kUsage;
  }
  if (replace->parsed())
    return RunReplace(replace_opts, marker, with, backup_suffix, no_sync, streams);
  if (check->parsed())
    return RunCheck(check_opts, streams);
  return RunLowercase(lower_opts, streams);
}

}  // namespace cli
