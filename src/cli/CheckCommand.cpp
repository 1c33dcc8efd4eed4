#include "cli/Commands.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "check/Report.h"
#include "check/Resolver.h"
#include "check/SiteChecker.h"
#include "cli/Paths.h"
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
  check->add_option("PATH", o.common.paths, "A page, or a folder to take the pages under");
  return check;
}

int RunCheck(const CheckOptions& o, const Streams& s) {
  if (o.common.paths.empty() && o.common.list_file.empty()) {
    s.err << kErrorPrefix << "check needs a PATH or --list\n";
    return kUsage;
  }
  std::vector<std::string> pages;
  std::vector<std::string> listed;
  try {
    pages = CollectFiles(o.common, s, IsPageName, &listed);
  } catch (const vcl::EStreamError& e) {
    s.err << kErrorPrefix << e.Describe() << "\n";
    return kUsage;
  }
  std::string root;
  if (!o.root.empty()) {
    if (!check::LeadsToFolder(o.root)) {
      s.err << kErrorPrefix << "the root " << o.root << " is not a folder\n";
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
        s.err << kErrorPrefix << message << "\n";
      });
  for (const std::string& page : pages)
    checker.CheckPage(page);
  const check::Summary& summary = checker.summary();
  // JSON output holds only the findings, one object a line; the summary is for people.
  (json ? s.err : s.out) << check::SummaryText(summary) << "\n";
  s.out.flush();
  return summary.missing > 0 || summary.pages_unread > 0 ? kFailed : kOk;
}

}  // namespace cli
