// undo: takes back the most recent run over a site from its journal; lists and prunes the runs
// kept.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>

#include "cli/Commands.h"
#include "cli/JournalOptions.h"
#include "cli/Terminal.h"
#include "journal/SiteLock.h"
#include "platform/Files.h"
#include "runs/Undo.h"
#include "vcl/core/Classes.h"

namespace cli {

namespace {

// "30s", "15m", "12h", "7d", "2w" in seconds; nothing for anything else.
std::optional<long long> Seconds(const std::string& text) {
  // std::stoll would take leading spaces or a sign, so " 5m" and "+5m" are turned away here by
  // their first character. The size is tested first, so that text[0] exists.
  if (text.size() < 2 || !std::isdigit(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  size_t used = 0;
  long long n = 0;
  try {
    // More digits than a long long holds make this throw; the catch turns that into no age.
    n = std::stoll(text, &used);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Exactly one character may follow the number: "7d" uses 1 of 2, while "7days" leaves four over
  // and "77" none. The upper bound, 3153600000, applies to the number before its unit; even in
  // weeks the product is about 1.9e15 seconds and cannot overflow.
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
      // "2w" gives 2 * 7 * 86400 = 1209600.
      return n * 7 * 86400;
    default:
      return std::nullopt;
  }
}

}  // namespace

// The options are bound to the fields of `o` by reference and filled in when the command line is
// parsed, so `o` must outlive the returned command's parsing.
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
  undo->add_flag("--skip", o.skip,
                 "Pass over the most recent run not taken back (it stays as it is), so that the "
                 "next undo takes the run before it; with --dry-run, say which it would be");
  undo->add_option("--keep", o.keep, "With --prune: the runs of each site kept (default: 10)")
      ->type_name("N")
      ->check(CLI::Range(0, 1000000));
  // Kept as text here; RunUndo turns it into seconds and reports a bad age itself.
  undo->add_option("--older-than", o.older_than,
                   "With --prune: remove the runs older than this (30m, 12h, 7d, 2w)")
      ->type_name("AGE");
  undo->add_flag("--force", o.force,
                 "Undo a file changed since the run all the same (its change is lost), also one an "
                 "earlier undo left as it was");
  undo->add_flag("--dry-run,-n", o.common.dry_run, "Say what would be undone, change nothing");
  undo->add_flag("--quiet,-q", o.common.quiet, "Say only what goes wrong");
  AddNoSyncOption(*undo, o.no_sync, "files");
  undo->add_option("--journal", o.journal_dir, "The folder the journals are kept in")
      ->type_name("DIR");
  AddWaitOption(*undo, o.wait);
  undo->footer(
      "Examples:\n  quillbrook-cli undo --list ~/site\n  quillbrook-cli undo --dry-run ~/site\n"
      "  quillbrook-cli undo ~/site\n  quillbrook-cli undo --skip ~/site\n"
      "  quillbrook-cli undo --prune --keep 3");
  return undo;
}

// Checks the store, age, site and modes first, each mistake ending in kUsage; only then takes the
// lock and reads the runs, where a failure gives kFailed.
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
  // Journals are filed under the real path of their root, so SITE is resolved the same way before
  // it is looked up. Only --prune without SITE leaves `site` empty.
  if (!o.site.empty() || !o.prune) {
    platform::Result<std::string> real = platform::CanonicalPath(o.site.empty() ? "." : o.site);
    if (!real) {
      PrintLine(s.err, kErrorPrefix + vcl::Describe(real.error()));
      return kUsage;
    }
    site = real.value();
  }
  if (int(o.list) + int(o.prune) + int(o.skip) > 1) {
    PrintLine(s.err, kErrorPrefix + std::string("--list, --prune and --skip go one at a time"));
    return kUsage;
  }
  // Held while the runs are read and one is taken back: a run over the site meanwhile would
  // add to what is read, or change what is put back.
  platform::Result<journal::SiteLock> lock = journal::SiteLock();
  // --skip takes the lock as a plain undo does. For the other modes the default SiteLock stays in
  // `lock`, so the test below passes without anything having been locked.
  if (!o.list && !o.prune && !o.common.dry_run)
    lock = journal::SiteLock::Take(store, site, "quillbrook-cli undo " + site, o.wait, false);
  if (!lock) {
    PrintLine(s.err, kErrorPrefix + vcl::Describe(lock.error()) + WaitHint(lock.error()) +
                         "; nothing was done");
    return kFailed;
  }
  // Quiet here only turns off the progress line; results still print. The user's --quiet travels
  // separately, to PruneRuns and in the job.
  Terminal terminal(s, true);
  // The store is opened as the commands that write it open it: one that is a link, or that
  // another user owns or may write in, is named and nothing is done.
  // A store that is missing holds no run, and is not made.
  platform::Result<journal::Store> opened = journal::Store::Open(store);
  // ENOENT alone passes, and the list of runs is then empty.
  if (!opened && opened.error().code != ENOENT) {
    PrintLine(s.err, kErrorPrefix + vcl::Describe(opened.error()) + "; nothing was done");
    return kFailed;
  }
  const std::vector<journal::RunInfo> runs =
      opened ? opened.value().RunsOver(site) : std::vector<journal::RunInfo>{};
  if (o.list) {
    runs::ListRuns(runs, terminal);
    return kOk;
  }
  if (o.prune) {
    // 0 stands for no age limit given. It cannot be mistaken for a typed age, since Seconds
    // refuses "0d" and the like.
    runs::PruneRuns(runs, o.keep, max_age.value_or(0), o.common.quiet, terminal);
    return kOk;
  }
  const runs::UndoJob job = {.site = site,
                             .dry_run = o.common.dry_run,
                             .quiet = o.common.quiet,
                             .force = o.force,
                             .sync = !o.no_sync};
  const runs::UndoDone done =
      o.skip ? runs::SkipNewest(runs, job, terminal) : runs::UndoNewest(runs, job, terminal);
  return done.failed ? kFailed : kOk;
}

}  // namespace cli
