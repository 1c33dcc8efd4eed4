// undo: takes back the most recent run over a site from its journal; lists and prunes the runs
// kept.
#include <CLI/CLI.hpp>
#include <cctype>
#include <ctime>

#include "cli/Commands.h"
#include "cli/RunJournal.h"
#include "journal/Store.h"
#include "journal/Undo.h"
#include "platform/Files.h"
#include "vcl/core/Classes.h"

namespace cli {

namespace {

// "30s", "15m", "12h", "7d", "2w" in seconds; nothing for anything else.
std::optional<long long> Seconds(const std::string& text) {
  if (text.size() < 2 || !std::isdigit(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  size_t used = 0;
  long long n = 0;
  try {
    n = std::stoll(text, &used);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (used != text.size() - 1 || n <= 0 || n > 100LL * 365 * 86400)
    return std::nullopt;
  switch (text.back()) {
    case 's':
      return n;
    case 'm':
      return n * 60;
    case 'h':
      return n * 3600;
    case 'd':
      return n * 86400;
    case 'w':
      return n * 7 * 86400;
    default:
      return std::nullopt;
  }
}

std::string When(time_t t) {
  tm local{};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string Counts(const journal::RunInfo& r) {
  std::string text = Counted(r.pages, "file rewritten", "files rewritten");
  auto add = [&](long long n, const char* one, const char* many) {
    if (n > 0)
      text += ", " + Counted(n, one, many);
  };
  add(r.created, "file made", "files made");
  add(r.backups, "backup", "backups");
  add(r.removed, "file removed", "files removed");
  add(r.renames, "rename", "renames");
  add(r.relinks, "link re-pointed", "links re-pointed");
  return text;
}

std::string State(const journal::RunInfo& r) {
  std::string state;
  if (!r.finished)
    state = " (cut short)";
  if (r.undone == journal::Undone::kWhole)
    state += " (undone)";
  else if (r.undone == journal::Undone::kPartly)
    state += " (partly undone)";
  return state;
}

int List(const std::vector<journal::RunInfo>& runs, const Streams& s) {
  for (const journal::RunInfo& r : runs) {
    PrintLine(s.out, r.name + "  " + When(r.started) + "  " + r.root + State(r));
    PrintLine(s.out, "    " + r.command);
    PrintLine(s.out, "    " + Counts(r));
  }
  return kOk;
}

int Undo(const UndoOptions& o, const std::vector<journal::RunInfo>& runs, const std::string& site,
         const Streams& s) {
  const journal::RunInfo* run = nullptr;
  for (const journal::RunInfo& r : runs) {
    if (r.undone != journal::Undone::kWhole) {
      run = &r;
      break;
    }
  }
  if (run == nullptr) {
    PrintLine(s.err, kErrorPrefix + ("no run over " + site) +
                         " is left to undo (undo --list shows the runs kept)");
    return kFailed;
  }
  if (!o.common.quiet)
    PrintLine(s.err, std::string(o.common.dry_run ? "would undo " : "undoing ") + run->name + ": " +
                         run->command);
  journal::UndoOutcome out =
      journal::UndoRun(*run, {.dry_run = o.common.dry_run, .force = o.force, .sync = !o.no_sync},
                       [&](const std::string& line) {
                         if (!o.common.quiet)
                           PrintLine(s.out, line);
                       });
  for (const std::string& refused : out.refused)
    PrintLine(s.err, kErrorPrefix + refused);
  if (!out.not_marked.empty())
    PrintLine(s.err, kErrorPrefix + out.not_marked +
                         "; the run is not marked as undone, and the next undo takes it again");
  if (!o.common.quiet) {
    std::string summary = std::string("undo: ") +
                          Counted(out.restored, "file restored", "files restored") + ", " +
                          Counted(out.removed, "file removed", "files removed") + ", " +
                          Counted(out.renamed, "rename", "renames") + " taken back, " +
                          Counted(out.relinked, "link", "links") + " re-pointed back";
    if (out.not_made > 0)
      summary += ", " + Counted(out.not_made, "change", "changes") + " the run never made";
    if (!out.refused.empty())
      summary += ", " + Counted(static_cast<long long>(out.refused.size()), "change", "changes") +
                 " left as it is";
    PrintLine(s.err, summary + (o.common.dry_run ? " (dry run)" : ""));
  }
  return out.refused.empty() && out.not_marked.empty() ? kOk : kFailed;
}

}  // namespace

CLI::App* AddUndoCommand(CLI::App& app, UndoOptions& o) {
  CLI::App* undo = app.add_subcommand(
      "undo",
      "Take back the most recent run over SITE (default: the current folder) from its journal: "
      "every page's bytes, rename and re-pointed link, newest first; again for the run before "
      "it");
  undo->add_option("SITE", o.site, "The site folder (default: the current folder)");
  undo->add_flag("--list", o.list, "List the runs kept for SITE and below it, newest first");
  undo->add_flag("--prune", o.prune,
                 "Remove the journals of older runs: beyond the last --keep N of each site, or "
                 "older than --older-than");
  undo->add_option("--keep", o.keep, "With --prune: the runs of each site kept (default: 10)")
      ->type_name("N")
      ->check(CLI::Range(0, 1000000));
  undo->add_option("--older-than", o.older_than,
                   "With --prune: remove the runs older than this (30m, 12h, 7d, 2w)")
      ->type_name("AGE");
  undo->add_flag("--force", o.force,
                 "Undo a file changed since the run all the same (its change is lost)");
  undo->add_flag("--dry-run,-n", o.common.dry_run, "Say what would be undone, change nothing");
  undo->add_flag("--quiet,-q", o.common.quiet, "Say only what goes wrong");
  AddNoSyncOption(*undo, o.no_sync, "files");
  undo->add_option("--journal", o.journal_dir, "The folder the journals are kept in")
      ->type_name("DIR");
  undo->footer(
      "Examples:\n  quillbrook-cli undo --list ~/site\n  quillbrook-cli undo --dry-run ~/site\n"
      "  quillbrook-cli undo ~/site\n  quillbrook-cli undo --prune --keep 3");
  return undo;
}

int RunUndo(const UndoOptions& o, const Streams& s) {
  const std::string store = JournalStore(o.journal_dir, s);
  if (store.empty()) {
    PrintLine(s.err, kErrorPrefix + std::string("neither XDG_STATE_HOME nor HOME is set; give "
                                                "--journal DIR"));
    return kUsage;
  }
  std::optional<long long> max_age;
  if (!o.older_than.empty()) {
    max_age = Seconds(o.older_than);
    if (!max_age) {
      PrintLine(s.err, kErrorPrefix + ("--older-than: \"" + o.older_than) +
                           "\" is no age; give a number and s, m, h, d or w (7d)");
      return kUsage;
    }
  }
  std::string site;
  if (!o.site.empty() || !o.prune) {
    platform::Result<std::string> real = platform::CanonicalPath(o.site.empty() ? "." : o.site);
    if (!real) {
      PrintLine(s.err, kErrorPrefix + vcl::Describe(real.error()));
      return kUsage;
    }
    site = real.value();
  }
  const std::vector<journal::RunInfo> runs = journal::RunsOver(store, site);
  if (o.list)
    return List(runs, s);
  if (o.prune) {
    const std::vector<std::string> removed = journal::PruneRuns(runs, o.keep, max_age.value_or(0));
    if (!o.common.quiet)
      PrintLine(s.err,
                "undo: " + Counted(static_cast<long long>(removed.size()), "run", "runs") +
                    " pruned, " +
                    Counted(static_cast<long long>(runs.size() - removed.size()), "run", "runs") +
                    " kept");
    return kOk;
  }
  return Undo(o, runs, site, s);
}

}  // namespace cli
