/*
 * Holds the options several commands share, and the steps that turn their parsed values into what
 * a run takes. The Add functions bind options to the caller's variables before parsing; the others
 * read those variables afterwards. Those that can refuse a value print the reason themselves and
 * return false or nothing, so a caller has only to stop.
 */
#include "cli/Common.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "platform/Files.h"
#include "platform/PathText.h"
#include "platform/TempFiles.h"
#include "text/Encoding.h"
#include "text/Printable.h"
#include "vcl/core/Classes.h"

namespace cli {

void AddListOption(CLI::App& cmd, CommonOptions& o) {
  cmd.add_option("--list", o.list_file,
                 "Read more paths from FILE, one per line ('-': standard input)")
      ->type_name("FILE");
}

// Bound to a vector, so it takes any number of words; the empty type name keeps a type label out
// of the help.
void AddPathArguments(CLI::App& cmd, CommonOptions& o, const char* what) {
  cmd.add_option("PATH", o.paths, what)->type_name("");
}

void AddCommonOptions(CLI::App& cmd, CommonOptions& o) {
  AddListOption(cmd, o);
  cmd.add_flag("--dry-run", o.dry_run, "Show what would be done, and change nothing");
  cmd.add_flag("-q,--quiet", o.quiet, "Show no progress and no summary");
  AddPathArguments(cmd, o, "A file, or a folder to take the files under");
}

void AddNoSyncOption(CLI::App& cmd, bool& no_sync, const char* what) {
  cmd.add_flag("--no-sync", no_sync,
               std::string("Do not flush ") + what +
                   " to disk: faster, but a crash or power cut "
                   "may leave " +
                   what + " empty or old (for scratch copies)");
  // Bound to the same bool, so either name has the same effect and no command needs to look at
  // both. The empty group is what hides it.
  cmd.add_flag("--no-fsync", no_sync, "The former name of --no-sync")->group("");
}

// Looks only at whether something was given; whether the paths or the list can be read shows
// later, when the files are collected.
bool HasPaths(const CommonOptions& o, const Streams& s, const char* command) {
  if (!o.paths.empty() || !o.list_file.empty())
    return true;
  PrintLine(s.err, kErrorPrefix + (command + std::string(" needs a PATH or --list FILE")) +
                       "; see quillbrook-cli " + command + " --help");
  return false;
}

void AddDiffOption(CLI::App& cmd, DiffOption& diff, const char* what) {
  // The word in braces is what a bare --diff stores, so diff.given ends up as "", "readable" or
  // "exact", which is what DiffOption's two tests count on.
  cmd.add_flag("--diff{readable}", diff.given,
               std::string("With --dry-run: show each ") + what +
                   "'s change as a unified diff (coloured on a terminal unless NO_COLOR is "
                   "set); =exact: one that patch turns into the new file byte for byte, line "
                   "breaks included")
      ->option_text("[=exact]")
      ->check(CLI::IsMember({"readable", "exact"}));
}

bool DiffHasDryRun(const DiffOption& diff, const CommonOptions& o, const Streams& s) {
  if (!diff || o.dry_run)
    return true;
  PrintLine(s.err, kErrorPrefix + std::string("--diff shows what a dry run would change; give "
                                              "--dry-run with it"));
  return false;
}

void AddEncodingOption(CLI::App& cmd, std::string& encoding) {
  cmd.add_option("--encoding", encoding,
                 "Read the references of every page in this encoding (such as windows-1251), "
                 "whatever the page declares")
      ->type_name("NAME");
}

// There are three outcomes: an empty string when no encoding was asked for, a canonical name, or
// nothing for an unknown one. A caller must test the optional itself, since an empty string inside
// it is a valid answer.
std::optional<std::string> EncodingAsked(const std::string& label, const Streams& s) {
  if (label.empty())
    return std::string();
  std::string canonical = text::CanonicalEncoding(label);
  if (canonical.empty()) {
    PrintLine(s.err, kErrorPrefix + ("unknown encoding \"" + label) +
                         "\" for --encoding; give a name such as windows-1251, UTF-8 or "
                         "ISO-8859-5");
    return std::nullopt;
  }
  return canonical;
}

void AddBatchPagesOption(CLI::App& cmd, int& pages) {
  // The range is enforced while parsing: 0 is refused, and so is more than half of
  // kMaxPendingTemps, rounded down.
  cmd.add_option("--batch-pages", pages, "Files saved and flushed to disk together")
      ->check(CLI::Range(1, platform::kMaxPendingTemps / 2))
      ->group("");
}

std::optional<runs::DiffStyle> DiffStyleAsked(const DiffOption& diff, const Streams& s) {
  if (!diff)
    return std::nullopt;
  // Kept in a local so that the pointer from c_str() stays valid through the call below. An unset
  // variable is passed as a null pointer, which keeps it distinct from one set to an empty value.
  // NO_COLOR bears on the colour alone; escaping depends only on the terminal.
  const std::optional<std::string> no_color = s.Env("NO_COLOR");
  return runs::DiffStyle{
      .colour = runs::DiffColourWanted(s.out_is_terminal, no_color ? no_color->c_str() : nullptr),
      .escape_controls = s.out_is_terminal,
      .exact = diff.exact()};
}

runs::Given GivenOf(const CommonOptions& o) {
  return {o.paths, o.list_file};
}

std::optional<FileList> CollectFiles(const CommonOptions& o, const Streams& s,
                                     const std::function<bool(const std::string&)>& wanted,
                                     runs::Reporter& report) {
  platform::Result<FileList> files = runs::CollectFiles(GivenOf(o), s.in, wanted, report);
  if (!files) {
    // Said through the reporter, not PrintLine, so it goes where the run's other problems go.
    report.Problem(vcl::Describe(files.error()));
    return std::nullopt;
  }
  return std::move(files).value();
}

std::optional<std::string> SiteRoot(const std::string& root, const CommonOptions& o,
                                    const FileList& files, const Streams& s) {
  // Only a root that was given is checked and normalized here. Without one the answer is worked
  // out from the paths and the collected files, so the files must be collected before this is
  // called.
  if (!root.empty()) {
    if (!platform::LeadsToFolder(root)) {
      PrintLine(s.err, kErrorPrefix + ("the root " + root) + " is not a folder");
      return std::nullopt;
    }
    return platform::NormalPath(root);
  }
  return runs::DefaultSiteRoot(o.paths, files);
}

void PrintLine(std::ostream& out, std::string_view text) {
  // The line break is written outside Printable, which would otherwise escape it too. For the same
  // reason a break inside the text does not start a new line, so each call gives exactly one.
  out << text::Printable(text) << "\n";
}

}  // namespace cli
