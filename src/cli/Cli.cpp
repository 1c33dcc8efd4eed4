#include "cli/Cli.h"

#include <CLI/CLI.hpp>

#include "cli/Commands.h"

namespace cli {

int Run(const std::vector<std::string>& args, Streams streams) {
  CLI::App app{
      "Quillbrook: rewrites the tails of static web pages and lowercases their links "
      "and file names.",
      "quillbrook-cli"};
  app.set_version_flag("--version", QUILLBROOK_VERSION);
  app.require_subcommand(1);

  ReplaceOptions replace_opts;
  CLI::App* replace = AddReplaceCommand(app, replace_opts);
  CommonOptions lower_opts;
  AddLowercaseCommand(app, lower_opts);
  CheckOptions check_opts;
  CLI::App* check = AddCheckCommand(app, check_opts);

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, streams.out, streams.err) == 0 ? kOk : kUsage;
  }
  if (replace->parsed())
    return RunReplace(replace_opts, streams);
  if (check->parsed())
    return RunCheck(check_opts, streams);
  return RunLowercase(lower_opts, streams);
}

}  // namespace cli
