#include "cli/Cli.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "cli/Commands.h"

namespace cli {

namespace {

// CLI11's help, with an option whose value is optional written as users type it:
// "--backup[=CONTROL]", not "--backup{-} [=CONTROL]" (the flag's value when given bare, then
// the option text).
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* opt, bool is_positional) const override {
    return WithoutBareValues(CLI::Formatter::make_option_name(opt, is_positional));
  }
  std::string make_option_opts(const CLI::Option* opt) const override {
    const std::string& text = opt->get_option_text();
    if (text.starts_with("[="))
      return text;
    return CLI::Formatter::make_option_opts(opt);
  }

 private:
  // "--backup{-}" -> "--backup", in each of a list of names.
  static std::string WithoutBareValues(std::string names) {
    for (size_t open = names.find('{'); open != std::string::npos; open = names.find('{', open)) {
      const size_t close = names.find('}', open);
      if (close == std::string::npos)
        break;
      names.erase(open, close + 1 - open);
    }
    return names;
  }
};

bool IsCommand(CLI::App& app, const std::string& word) {
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == word)
      return true;
  }
  return false;
}

// The command line as a shell would take it back: each word quoted where it needs to be.
std::string CommandLine(const std::vector<std::string>& args) {
  std::string line = "quillbrook-cli";
  for (const std::string& a : args) {
    const bool plain = !a.empty() && a.find_first_not_of(
                                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"
                                         "OPQRSTUVWXYZ0123456789-_./=:,+@%") == std::string::npos;
    if (plain) {
      line += " " + a;
      continue;
    }
    line += " '";
    for (const char c : a)
      line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += "'";
  }
  return line;
}

}  // namespace

namespace {

// The command line's work, which Run keeps every exception of.
int RunCommand(const std::vector<std::string>& args, Streams streams) {
  CLI::App app{
      "Quillbrook: rewrites the tails of static web pages and lowercases their links "
      "and file names.",
      "quillbrook-cli"};
  app.formatter(std::make_shared<HelpFormatter>());  // before the commands, which copy it
  app.set_version_flag("--version", QUILLBROOK_VERSION);
  app.require_subcommand(1);
  // help2man takes "Examples:" for the man page's EXAMPLES, which packaging/ writes out in full;
  // under any other heading it would run the lines together in one paragraph.
  app.footer(
      "Examples:\n"
      "  quillbrook-cli replace --marker '<!--begin counter-->' --with footer.html ~/site\n"
      "  quillbrook-cli lowercase ~/site\n"
      "  quillbrook-cli check ~/site\n"
      "  quillbrook-cli fix-links ~/site\n"
      "  quillbrook-cli undo ~/site");

  ReplaceOptions replace_opts;
  CLI::App* replace = AddReplaceCommand(app, replace_opts);
  LowercaseOptions lower_opts;
  AddLowercaseCommand(app, lower_opts);
  CheckOptions check_opts;
  CLI::App* check = AddCheckCommand(app, check_opts);
  RestoreOptions restore_opts;
  CLI::App* restore = AddRestoreCommand(app, restore_opts);
  FixLinksOptions fix_opts;
  CLI::App* fix = AddFixLinksCommand(app, fix_opts);
  MigrateOptions migrate_opts;
  CLI::App* migrate = AddMigrateCommand(app, migrate_opts);
  UndoOptions undo_opts;
  CLI::App* undo = AddUndoCommand(app, undo_opts);

  // CLI11 would call an unknown command an unexpected argument: name it, and the commands.
  if (!args.empty() && !args[0].starts_with('-') && !IsCommand(app, args[0])) {
    std::string known;
    for (const CLI::App* command : app.get_subcommands({}))
      known += (known.empty() ? "" : ", ") + command->get_name();
    PrintLine(streams.err, kErrorPrefix + ("unknown command \"" + args[0]) +
                               "\"; the commands are " + known + " (see quillbrook-cli --help)");
    return kUsage;
  }
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, streams.out, streams.err) == 0 ? kOk : kUsage;
  }
  const std::string command_line = CommandLine(args);
  replace_opts.journal.command_line = command_line;
  lower_opts.journal.command_line = command_line;
  restore_opts.journal.command_line = command_line;
  fix_opts.journal.command_line = command_line;
  migrate_opts.journal.command_line = command_line;
  if (undo->parsed())
    return RunUndo(undo_opts, streams);
  if (replace->parsed())
    return RunReplace(replace_opts, streams);
  if (check->parsed())
    return RunCheck(check_opts, streams);
  if (restore->parsed())
    return RunRestore(restore_opts, streams);
  if (fix->parsed())
    return RunFixLinks(fix_opts, streams);
  if (migrate->parsed())
    return RunMigrate(migrate_opts, streams);
  return RunLowercase(lower_opts, streams);
}

}  // namespace

// What no command may do is end the program on an exception: one that a run let through (the
// runs catch their own, page by page) is said as every failure is, and the command fails.
int Run(const std::vector<std::string>& args, Streams streams) {
  try {
    return RunCommand(args, streams);
  } catch (const std::bad_alloc&) {
    // Written without asking for memory, which has run out.
    streams.err.write(kErrorPrefix, sizeof kErrorPrefix - 1);
    streams.err << "out of memory; the command stopped there\n" << std::flush;
  } catch (const std::exception& e) {
    PrintLine(streams.err, kErrorPrefix + std::string(e.what()) + "; the command stopped there");
  } catch (...) {
    PrintLine(streams.err,
              kErrorPrefix + std::string("an unknown failure; the command stopped there"));
  }
  return kFailed;
}

}  // namespace cli
