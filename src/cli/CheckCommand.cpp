#include "cli/Commands.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "check/Report.h"
#include "check/Resolver.h"
#include "check/SiteChecker.h"
#include "cli/Paths.h"
#include "cli/Progress.h"
#include "vcl/core/Classes.h"

namespace cli {

CLI::App* AddCheckCommand(CLI::App& app, CheckOptions& o) {
  CLI::App* check = app.add_subcommand(
      "check",
      "Report every local link, image and frame reference that names no existing file with "
      "exactly that letter case");
  check->add_option("--root", o.root,
                    "The folder that a reference starting with \"/\" is taken from (default: the "
                    "common folder of the PATHs)");
  check->add_option("--list", o.common.list_file,
                    "Read more paths from FILE, one per line ('-': stdin)");
  check->add_option("--format", o.format, "text (default), or json: one object a line")
      ->check(CLI::IsMember({"text", "json"}));
  check->add_flag("-q,--quiet", o.common.quiet, "Show no progress and no summary");
  check->add_option("PATH", o.common.paths, "A page, or a folder to take the pages under");
  return check;
}

int RunCheck(const CheckOptions& o, const Streams& s) {
  if (o.common.paths.empty() && o.common.list_file.empty()) {
    s.err << kErrorPrefix << "check needs a PATH or --list\n";
    return kUsage;
  }
  FileList files;
  try {
    files = CollectFiles(o.common, s, IsPageName);
  } catch (const vcl::EStreamError& e) {
    PrintLine(s.err, kErrorPrefix + e.Describe());
    return kUsage;
  }
  std::string root;
  if (!o.root.empty()) {
    if (!check::LeadsToFolder(o.root)) {
      PrintLine(s.err, kErrorPrefix + ("the root " + o.root) + " is not a folder");
      return kUsage;
    }
    root = check::NormalPath(o.root);
  } else {
    std::vector<std::string> given = o.common.paths;
    given.insert(given.end(), files.listed.begin(), files.listed.end());
    root = check::CommonFolder(given);
  }
  const bool json = o.format == "json";
  Progress progress(s, o.common.quiet);
  check::SiteChecker checker(
      root,
      [&](const check::Finding& f) {
        if (json)
          progress.Out(check::FindingJson(f), Progress::Text::kAsIs);
        else
          progress.Out(check::FindingText(f));
      },
      [&](const std::string&, const std::string& message) {
        progress.Err(kErrorPrefix + message);
      });
  for (size_t i = 0; i < files.files.size(); ++i) {
    progress.Show(static_cast<int>(i + 1), static_cast<int>(files.files.size()),
                  files.files[i].path);
    checker.CheckPage(files.files[i].path);
  }
  progress.Done();
  s.out.flush();
  const check::Summary& summary = checker.summary();
  // Standard output holds only the findings; the summary is for people.
  if (!o.common.quiet)
    progress.Err(check::SummaryText(summary));
  return summary.missing > 0 || summary.pages_unread > 0 || files.walk_failed ? kFailed : kOk;
}

}  // namespace cli
