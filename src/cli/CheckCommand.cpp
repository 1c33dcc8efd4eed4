/*
 * Declares the check command and runs it: the arguments are validated, the pages collected, and
 * each page is passed to one SiteChecker. The checker reports through two callbacks, findings to
 * standard output and problems to standard error, while it gathers the summary that decides the
 * exit code. The suffix has to be known before the pages are collected, and the pages before the
 * root is chosen.
 */
#include "cli/Commands.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "check/Report.h"
#include "check/SiteChecker.h"
#include "cli/Backup.h"
#include "cli/Progress.h"
#include "platform/CasePaths.h"
#include "platform/Files.h"
#include "text/Encoding.h"
#include "vcl/core/Classes.h"

namespace cli {

// The options are bound to o by reference and written when the command line is parsed, so o must
// outlive that. The list, quiet and path options are added one by one because AddCommonOptions
// would also bring --dry-run.
CLI::App* AddCheckCommand(CLI::App& app, CheckOptions& o) {
  CLI::App* check = app.add_subcommand(
      "check",
      "Report every local link, image and frame reference that names no existing file with "
      "exactly that letter case");
  check->add_option("--root", o.root, kRootHelp)->type_name("DIR");
  AddListOption(*check, o.common);
  // IsMember refuses other words during parsing, so RunCheck need only compare with "json". The
  // default shown in the help is what o.format holds at this point, "text".
  check->add_option("--format", o.format, "text, or json: one object a line")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  check
      ->add_option("--encoding", o.encoding,
                   "Read every page in this encoding (windows-1251, koi8-r...), whatever it "
                   "declares (default: each page's own, from its byte order mark or <meta>)")
      ->type_name("NAME");
  check->add_flag("-q,--quiet", o.common.quiet, "Show no progress and no summary");
  AddSuffixOption(*check, o.suffix);
  AddPathArguments(*check, o.common,
                   "A page, or a folder to take the pages under (passing over backups)");
  check->footer(
      "Example:\n  find ~/site -iname '*.htm*' ! -name '*~' | quillbrook-cli check --root ~/site "
      "--list -\n"
      "  cd ~/site && quillbrook-cli check docs/index.html");
  return check;
}

int RunCheck(const CheckOptions& o, const Streams& s) {
  if (!HasPaths(o.common, s, "check"))
    return kUsage;
  // An unknown name comes back as "", the same value that means each page's own encoding, so it
  // has to be refused here rather than passed on.
  const std::string encoding = o.encoding.empty() ? "" : text::CanonicalEncoding(o.encoding);
  if (!o.encoding.empty() && encoding.empty()) {
    PrintLine(s.err, kErrorPrefix + ("--encoding: unknown encoding \"" + o.encoding + "\""));
    return kUsage;
  }
  std::optional<std::string> suffix = BackupSuffix(o.suffix, s);
  if (!suffix)
    return kUsage;
  FileList files;
  try {
    // The backups of a run keep the old links: they are not the site.
    auto is_page = [&](const std::string& name) { return IsPageNotBackup(name, *suffix); };
    files = CollectFiles(o.common, s, is_page);
  } catch (const vcl::EStreamError& e) {
    PrintLine(s.err, kErrorPrefix + e.Describe());
    return kUsage;
  }
  std::optional<std::string> found_root = SiteRoot(o.root, o.common, files, s);
  if (!found_root)
    return kUsage;
  const std::string& root = *found_root;
  const bool json = o.format == "json";
  Progress progress(s, o.common.quiet);
  // The callbacks hold json and progress by reference; both are declared earlier and so outlive
  // the checker.
  check::SiteChecker checker(
      root,
      [&](const check::Finding& f) {
        if (json)
          progress.Out(check::FindingJson(f), Progress::Text::kAsIs);
        else
          progress.Out(check::FindingText(f));
      },
      [&](const std::string&, const std::string& message) { progress.Err(kErrorPrefix + message); },
      encoding);
  // Every file checked: one listed twice, or in two letter cases, is read once.
  platform::FileIdSet checked;
  platform::FolderListings listings;
  for (size_t i = 0; i < files.files.size(); ++i) {
    const ListedFile& f = files.files[i];
    progress.Show(static_cast<int>(i + 1), static_cast<int>(files.files.size()), f.path);
    // A named page is found as replace finds it; one found by a walk is taken as it is.
    platform::Result<std::string> page = FindListedPage(f, &listings);
    if (!page) {
      // A page that cannot be found is handed to the checker and the loop goes on, so one bad name
      // does not keep the others from being checked.
      checker.PageUnread(f.path, WithListedPath(f.path, vcl::Describe(page.error())));
      continue;
    }
    // Tested on the path that was found, not on the one listed. A repeat is only mentioned: it
    // adds nothing to the summary and does not change the exit code.
    if (!checked.InsertFileAt(page.value())) {
      progress.Err(kErrorPrefix + (f.path + ": already checked in this run"));
      continue;
    }
    checker.CheckPage(page.value());
  }
  checker.Finish();
  progress.Done();
  // Flushed before the summary is written, so that the findings come first when both streams go to
  // the same place.
  s.out.flush();
  const check::Summary& summary = checker.summary();
  // Standard output holds only the findings; the summary is for people.
  if (!o.common.quiet)
    progress.Err(check::SummaryText(summary));
  // One count above zero is enough: a single missing reference in forty good pages gives exit code
  // 1. A page left unread or a failed folder walk gives 1 too, even with no finding.
  const bool found = summary.missing > 0 || summary.outside_root > 0 || summary.windows_paths > 0 ||
                     summary.case_collisions > 0;
  return found || summary.pages_unread > 0 || files.walk_failed ? kFailed : kOk;
}

}  // namespace cli
