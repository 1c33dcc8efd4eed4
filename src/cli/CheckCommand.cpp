#include "cli/Commands.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <utility>

#include "cli/BackupOptions.h"
#include "cli/Terminal.h"
#include "runs/Check.h"
#include "text/Encoding.h"

namespace cli {

CLI::App* AddCheckCommand(CLI::App& app, CheckOptions& o) {
  CLI::App* check = app.add_subcommand(
      "check",
      "Report every local link, image and frame reference that names no existing file with "
      "exactly that letter case");
  check->add_option("--root", o.root, kRootHelp)->type_name("DIR");
  AddListOption(*check, o.common);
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
  const std::string encoding = o.encoding.empty() ? "" : text::CanonicalEncoding(o.encoding);
  if (!o.encoding.empty() && encoding.empty()) {
    PrintLine(s.err, kErrorPrefix + ("--encoding: unknown encoding \"" + o.encoding + "\""));
    return kUsage;
  }
  std::optional<std::string> suffix = BackupSuffix(o.suffix, s);
  if (!suffix)
    return kUsage;
  Terminal terminal(s, o.common.quiet);
  // The backups of a run keep the old links: they are not the site.
  auto is_page = [&](const std::string& name) { return runs::IsPageNotBackup(name, *suffix); };
  std::optional<FileList> files = CollectFiles(o.common, s, is_page, terminal);
  if (!files)
    return kUsage;
  std::optional<std::string> root = SiteRoot(o.root, o.common, *files, s);
  if (!root)
    return kUsage;
  const runs::CheckDone done = runs::CheckPages({.files = std::move(*files),
                                                 .root = *root,
                                                 .encoding = encoding,
                                                 .json = o.format == "json",
                                                 .quiet = o.common.quiet},
                                                terminal);
  return done.Found() ? kFailed : kOk;
}

}  // namespace cli
