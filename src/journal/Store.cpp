/*
 * Keeps and reads the store: a folder for each site, a folder in it for each run, and in that the
 * run's journal and its `undone` marks. A listing goes from the store or a site's folder through
 * RunsInFolder and ReadRun to ReadRunIn, which counts the journal's changes and sets them against
 * the marks. Both sides name a change by the index of its line in the journal, so that index must
 * never shift. Each RunInfo also carries the open base folder, the names below it and their
 * identities, which OpenRunFolder walks again before a run is removed.
 */
#include "journal/Store.h"

#include <cerrno>
#include <charconv>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/Entries.h"
#include "platform/Folder.h"
#include "platform/OpenFiles.h"
#include "platform/PathText.h"
#include "platform/ReadFile.h"
#include "platform/StoreFiles.h"

namespace journal {

using platform::Error;
using platform::Op;
using platform::Result;
using platform::Status;

namespace {

// The lines of `all`, each ended by a line break; a last line with none is left out.
std::vector<std::string> SplitLines(const std::string& all) {
  // "a\nb" gives only "a": the text after the last break may be a write that was cut short. Empty
  // lines are kept, since dropping one would shift the index of those after it.
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < all.size()) {
    const size_t end = all.find('\n', at);
    if (end == std::string::npos)
      break;
    lines.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// What the run list counts of each record.
struct CountRecord {
  RunInfo& info;
  void operator()(const RootRecord& r) const { info.root = r.path; }
  void operator()(const CommandRecord& r) const { info.command = r.text; }
  void operator()(const StartedRecord& r) const { info.started = static_cast<time_t>(r.time); }
  void operator()(const FinishedRecord&) const { info.finished = true; }
  void operator()(const ReplaceRecord&) const { ++info.pages; }
  void operator()(const CreateRecord&) const { ++info.created; }
  void operator()(const BackupRecord&) const { ++info.backups; }
  void operator()(const RemoveRecord&) const { ++info.removed; }
  void operator()(const RenameRecord&) const { ++info.renames; }
  void operator()(const RelinkRecord&) const { ++info.relinks; }
  // These two change nothing in the list, but std::visit needs an overload for every alternative
  // of Record.
  void operator()(const HeaderRecord&) const {}
  void operator()(const TempsRecord&) const {}
};

// The kinds an undo has to answer for. A new kind of change belongs both here and in CountRecord,
// or its lines would be missing from `changes` and so from what is left to undo.
bool IsChange(const Record& r) {
  return std::holds_alternative<ReplaceRecord>(r) || std::holds_alternative<CreateRecord>(r) ||
         std::holds_alternative<BackupRecord>(r) || std::holds_alternative<RemoveRecord>(r) ||
         std::holds_alternative<RenameRecord>(r) || std::holds_alternative<RelinkRecord>(r);
}

std::string ReasonOf(const Error& e) {
  return e.path + ": " + e.Reason();
}

// Reads the run open as `dir` into `info`, whose root (when known) is the site's: a journal
// that names another root is refused.
void ReadRunIn(const platform::Folder& dir, RunInfo& info) {
  Result<std::vector<JournalLine>> lines = ReadJournalIn(dir);
  if (!lines) {
    if (lines.error().code != ENOENT)
      info.refused = ReasonOf(lines.error());
    else
      info.root.clear();  // no journal: no run
    return;
  }
  // The root is set aside and cleared so that what `info.root` holds after the loop comes from the
  // journal alone. A journal with no root record leaves it empty, and RunsInFolder then drops the
  // run.
  const std::string site_root = info.root;
  info.root.clear();
  std::set<size_t> changes;
  for (const JournalLine& line : lines.value()) {
    if (!line.decoded.record)
      continue;
    std::visit(CountRecord{info}, *line.decoded.record);
    if (IsChange(*line.decoded.record))
      changes.insert(line.number);
  }
  // The roots are compared only when both are known; ReadRunInfo passes no site root, so there the
  // journal's own root stands.
  if (!site_root.empty() && !info.root.empty() && info.root != site_root) {
    info.refused =
        JournalPath(info.folder) + ": the root " + info.root + " is not the site's " + site_root;
    // With the site's root put back, the refused run stays in the site's list and its reason can
    // be shown.
    info.root = site_root;
    return;
  }
  Result<UndoneMarks> marks = ReadMarksIn(dir);
  if (!marks) {
    info.refused = ReasonOf(marks.error());
    return;
  }
  info.changes = static_cast<long long>(changes.size());
  const UndoneMarks& m = marks.value();
  // A change counts once, under the first set that has it: done, then refused, then declined. With
  // changes at 5, 6, 7 and 8 and the marks "5", "6" and "refused 7", `refusals` is 1 and `left` is
  // 1, which is below 4, so the run is partly undone. Marks for indexes that are no change are
  // ignored.
  for (const size_t n : changes) {
    if (m.done.contains(n))
      continue;
    if (m.refused.contains(n))
      ++info.refusals;
    else if (m.declined.contains(n))
      ++info.declined;
    else
      ++info.left;
  }
  if (marks.value().skipped)
    info.undone = Undone::kSkipped;
  // Only the mark an undo writes last says the run is taken back: an undo cut short after its
  // last change, before the temporary files the run left were removed, is finished by the next.
  else if (marks.value().whole)
    info.undone = Undone::kWhole;
  else if (info.left < info.changes)
    info.undone = Undone::kPartly;
}

// The run `name` in the folder `parent` (reached from `base` by `names`), read.
RunInfo ReadRun(const std::shared_ptr<const platform::Folder>& base, std::vector<std::string> names,
                std::vector<platform::FileId> ids, const platform::Folder& parent,
                const std::string& name, const std::string& site_root) {
  RunInfo info;
  info.folder = platform::Join(parent.path(), name);
  info.name = name;
  info.root = site_root;
  info.base = base;
  platform::FileId id;
  Result<platform::Folder> dir = platform::OpenOwnFolderEntry(parent, name, info.folder, &id);
  // The name and identity are added even when the open failed, so `names` leads to the run's
  // folder in each RunInfo made here and `ids` stays in step with it.
  names.push_back(name);
  ids.push_back(id);
  info.names = std::move(names);
  info.ids = std::move(ids);
  if (!dir) {
    info.refused = ReasonOf(dir.error());
    return info;
  }
  ReadRunIn(dir.value(), info);
  return info;
}

// The runs in the site's folder open as `site`, newest first.
std::vector<RunInfo> RunsInFolder(const std::shared_ptr<const platform::Folder>& base,
                                  const std::vector<std::string>& names,
                                  const std::vector<platform::FileId>& ids,
                                  const platform::Folder& site, const std::string& site_root) {
  std::vector<RunInfo> runs;
  Result<platform::FolderListing> listing = platform::ListFolder(site);
  if (!listing)
    return runs;
  // An entry of type 0 is let through as well, and the open in ReadRun decides whether it is a
  // folder.
  for (const platform::FolderEntry& e : listing.value().entries()) {
    // Only folders are runs: anything else the user left there is no run of ours.
    if (e.name == "root" || (e.type != 0 && e.type != S_IFDIR))
      continue;
    RunInfo info = ReadRun(base, names, ids, site, e.name, site_root);
    // An empty root means there is no run to show: no journal, or a journal that names no root.
    if (!info.root.empty())
      runs.push_back(std::move(info));
  }
  // Run names begin with the time, so reversing a listing in ascending order of name puts the
  // newest first.
  std::reverse(runs.begin(), runs.end());
  return runs;
}

// The root a site's folder holds in its file `root`, or "" when it holds none of its own.
std::string SiteRootIn(const platform::Folder& site) {
  Result<std::string> text =
      platform::ReadOwnFileEntry(site, "root", platform::Join(site.path(), "root"));
  if (!text)
    return {};
  const std::vector<std::string> lines = SplitLines(text.value());
  // The first line counts only with its line break, so a `root` file cut short gives "" and
  // Store::RunsOver passes the site over.
  return lines.empty() ? std::string() : UnescapeField(lines[0]);
}

// The "/" test keeps whole names apart: "/srv/site/a" is below "/srv/site", "/srv/site2" is not.
// An empty `site` or "/" takes in every root.
bool AtOrBelow(const std::string& root, const std::string& site) {
  return site.empty() || site == "/" || root == site ||
         (root.size() > site.size() && root.starts_with(site) && root[site.size()] == '/');
}

uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  // The bytes are taken as unsigned, because a plain char may be negative and would widen with its
  // high bits set, giving a name outside ASCII another hash on another platform.
  for (const unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

Result<platform::Fd> OpenStore(const std::string& store, bool make) {
  // A link on the way that another user owns could lead the store (and the folders made for
  // it) anywhere that user likes.
  if (Status links = platform::RefuseOthersLinks(store); !links)
    return Error{Op::kCreate,
                 store,
                 links.error().code,
                 links.error().path + ": " + links.error().Reason(),
                 {}};
  // Without `make` a missing store is ENOENT and nothing is created, so merely listing runs leaves
  // no folder behind.
  if (!make && !platform::Exists(store))
    return Error{Op::kCreate, store, ENOENT, {}, {}};
  if (Status made = make ? platform::MakeFolders(store, 0700) : Status{}; !made)
    return made.error();
  // From here on the checks use the descriptor, not the path, so the folder whose owner and mode
  // are checked is the one returned.
  Result<platform::Fd> fd = platform::OpenFolderNotLink(store);
  if (!fd)
    return Error{Op::kCreate, store, fd.error().code, {}, {}};
  Result<platform::FileStamp> st = platform::StampOfOpenFile(fd.value().get(), store);
  // 022 is the write bits of group and others: a store of mode 0755 passes, one of 0775 is
  // refused.
  if (!st || st.value().uid != ::geteuid() || (st.value().mode & 022) != 0)
    return Error{Op::kCreate,
                 store,
                 0,
                 "the journal folder must belong to the user running this, and no one else may "
                 "write in it",
                 {}};
  return fd;
}

// The readable part is for people, the hash of the whole root tells apart sites whose last names
// are alike. "my site" begins "my_site-" and ".www" begins "site.www-", so the name never starts
// with a dot. The same root must always give the same name, or the runs kept under the old one
// would no longer be found.
std::string SiteFolderName(const std::string& root) {
  std::string name;
  for (const char c : platform::NameOf(root)) {
    // The limit is in bytes, and a character of several bytes becomes one "_" for each of them.
    // With "site" in front and the 17 characters of the hash, the name is at most 53 long.
    if (name.size() >= 32)
      break;
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    name += safe ? c : '_';
  }
  if (name.empty() || name[0] == '.')
    name.insert(0, "site");
  char hash[20];
  std::snprintf(hash, sizeof hash, "-%016llx", static_cast<unsigned long long>(Fnv1a(root)));
  return name + hash;
}

// Gives a name such as "20240305-140709.000000123-4242": UTC time, nanoseconds, process id. The
// fields have a fixed width up to the process id, so sorting by name sorts by time, which the
// lists and PruneRuns rely on. The nanoseconds must keep their leading zeros for that.
std::string NewRunName() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  ::gmtime_r(&now.tv_sec, &utc);
  char name[64];
  const size_t n = std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &utc);
  std::snprintf(name + n, sizeof name - n, ".%09ld-%d", now.tv_nsec, static_cast<int>(::getpid()));
  return name;
}

std::string JournalPath(const std::string& run_folder) {
  return platform::Join(run_folder, "journal");
}

namespace {

// Where a record could begin in `line` after its start: a kind's name and a space.
bool RecordMayBeginAt(const std::string& line, size_t at) {
  // The space is part of each entry, so a kind's name inside a longer word does not match. A kind
  // added to the records must be added here too, or a torn line that goes on with it is not
  // recognised.
  static constexpr std::string_view kKinds[] = {"quillbrook-journal ",
                                                "root ",
                                                "command ",
                                                "started ",
                                                "temps ",
                                                "finished ",
                                                "replace ",
                                                "create ",
                                                "backup ",
                                                "remove ",
                                                "rename ",
                                                "relink "};
  const std::string_view rest = std::string_view(line).substr(at);
  return std::any_of(std::begin(kKinds), std::end(kKinds),
                     [&](std::string_view kind) { return rest.starts_with(kind); });
}

// A line that an earlier version wrote after a short write (a full disk), when it took the
// write up again from its start: the start of a record the disk cut (`cut` bytes, a proper
// start of that record, which is written whole later), followed by the first record of the
// failed write written again. When the failed write began with the cut record, the rest of
// the line is that record (`repeats` 0); else the records it began with are written again,
// the first on this line and `repeats` - 1 on the lines after it, before the cut one whole.
struct Torn {
  size_t cut = 0;  // 0: the line is not that
  size_t repeats = 0;
};

// Tries each place where a whole record could begin inside the line. In "roroot /srv", cut 2
// leaves "root /srv", which decodes and starts with "ro", so the result is {2, 0}. In "relrename
// /a /b" the rest does not start with "rel", so the lines around it must prove the case: "rename
// /a /b" just before and a line starting with "rel" just after give {3, 1}.
Torn TornAndWrittenAgain(const std::vector<std::string>& text, size_t at) {
  const std::string_view line = text[at];
  for (size_t cut = 1; cut < line.size(); ++cut) {
    if (!RecordMayBeginAt(text[at], cut) || !Decode(line.substr(cut)).record)
      continue;
    const std::string_view start = line.substr(0, cut);
    const std::string_view again = line.substr(cut);
    if (again.size() > start.size() && again.starts_with(start))
      return {cut, 0};
    // The bounds keep both `at - repeats` and `at + repeats` inside the text. When the cut
    // record's whole line never followed, nothing matches and the line stays unreadable.
    for (size_t repeats = 1; repeats <= at && at + repeats < text.size(); ++repeats) {
      if (text[at - repeats] != again)
        continue;
      bool same = true;
      // The first repeated record was compared as `again`; these are the others, each against its
      // first writing `repeats` lines earlier.
      for (size_t k = 1; k < repeats && same; ++k)
        same = text[at - repeats + k] == text[at + k];
      // It must be longer than the cut start: an equal line would not show that anything had been
      // cut.
      const std::string& whole = text[at + repeats];
      if (same && whole.size() > start.size() && whole.starts_with(start))
        return {cut, repeats};
    }
  }
  return {};
}

}  // namespace

std::vector<JournalLine> DecodeJournal(const std::string& bytes) {
  std::vector<JournalLine> lines;
  const std::vector<std::string> text = SplitLines(bytes);
  for (size_t i = 0; i < text.size(); ++i) {
    Decoded decoded = Decode(text[i]);
    if (!decoded.record) {
      // The cut start goes (its record is written whole after it), and the records written
      // again are read once.
      const Torn torn = TornAndWrittenAgain(text, i);
      if (torn.cut != 0 && torn.repeats == 0) {
        decoded = Decode(std::string_view(text[i]).substr(torn.cut));
      } else if (torn.cut != 0) {
        // Skips this line and the `repeats` - 1 after it; the loop's own step then lands on the
        // whole record. For the lines A, B, cut+A, B, whole, with `i` at 2 and `repeats` 2, `i`
        // becomes 3 and then 4.
        i += torn.repeats - 1;
        continue;
      }
    }
    // The number is the index in the text, counted from 0 and including skipped lines, so it may
    // have gaps. A line that cannot be read is kept too, with its `why`, for the caller to judge.
    lines.push_back({i, std::move(decoded)});
  }
  return lines;
}

std::vector<JournalLine> ReadJournal(const std::string& run_folder) {
  Result<std::string> read = platform::ReadFileBytes(JournalPath(run_folder));
  // A journal that cannot be read looks the same as an empty one here; ReadJournalIn keeps the
  // error for callers that must tell them apart.
  if (!read)
    return {};
  return DecodeJournal(read.value());
}

Result<std::vector<JournalLine>> ReadJournalIn(const platform::Folder& run) {
  Result<std::string> read = platform::ReadOwnFileEntry(run, "journal", JournalPath(run.path()));
  if (!read)
    return read.error();
  return DecodeJournal(read.value());
}

UndoneMarks ParseUndone(std::string_view text) {
  UndoneMarks marks;
  auto number = [](std::string_view s, size_t& n) {
    const char* end = s.data() + s.size();
    const auto [at, ec] = std::from_chars(s.data(), end, n);
    // The whole text must be the number: "12x", "-3", an empty text and a value too large for
    // size_t are all turned down, and such a line marks nothing.
    return !s.empty() && ec == std::errc() && at == end;
  };
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos)
      break;  // a mark cut short marks nothing
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    size_t n = 0;
    if (line == "whole")
      marks.whole = true;
    else if (line == "skipped")
      marks.skipped = true;
    else if (line.starts_with("refused ") && number(line.substr(8), n))
      marks.refused.insert(n);
    else if (line.starts_with("declined ") && number(line.substr(9), n))
      marks.declined.insert(n);
    else if (number(line, n))
      marks.done.insert(n);
  }
  return marks;
}

// Writes what ParseUndone reads: number 7 gives "7\n" with an empty kind and "refused 7\n" with
// the kind "refused".
std::string DoneMarks(const std::vector<size_t>& numbers, const std::string& kind) {
  std::string text;
  for (const size_t n : numbers)
    text += (kind.empty() ? kind : kind + " ") + std::to_string(n) + "\n";
  return text;
}

Result<UndoneMarks> ReadMarksIn(const platform::Folder& run) {
  Result<std::string> read =
      platform::ReadOwnFileEntry(run, "undone", platform::Join(run.path(), "undone"));
  if (!read) {
    // No `undone` file means that no undo has marked anything yet. Any other failure is passed on,
    // as taking it for no marks would show changes already undone as still left.
    if (read.error().code == ENOENT)
      return UndoneMarks{};
    return read.error();
  }
  return ParseUndone(read.value());
}

// Marks are only ever added at the end. `lines` must end with a line break, or its last mark is
// not read and runs into the next one added.
Status AddMarks(const platform::Folder& run, const std::string& lines, bool sync) {
  const std::string path = platform::Join(run.path(), "undone");
  Result<platform::Fd> fd = platform::AppendToOwnFileEntry(run, "undone", 0600, path);
  if (!fd)
    return fd.error();
  if (Status written = platform::WriteAllTo(fd.value().get(), lines, path); !written)
    return written;
  if (sync)
    return platform::FlushData(fd.value().get(), path);
  return {};
}

// `forced` opens a wholly undone run again only when it has declined changes; a skipped run stays
// done either way.
bool IsDone(const RunInfo& run, bool forced) {
  if (run.undone == Undone::kSkipped)
    return true;
  return run.undone == Undone::kWhole && !(forced && run.declined > 0);
}

Result<platform::Folder> OpenRunFolder(const RunInfo& run) {
  if (!run.base || run.names.empty())
    return Error{Op::kOpen, run.folder, 0, "the run's folder is not known", {}};
  const platform::Folder* at = run.base.get();
  std::optional<platform::Folder> held;
  std::string shown = run.base->path();
  for (size_t i = 0; i < run.names.size(); ++i) {
    shown = platform::Join(shown, run.names[i]);
    platform::FileId id;
    Result<platform::Folder> next = platform::OpenOwnFolderEntry(*at, run.names[i], shown, &id);
    if (!next)
      return next.error();
    // The same name may by now lead to a different folder, so each step is held against the
    // identity seen at listing. RemoveRun passes one identity more than names, which does no harm,
    // as the loop goes by the names.
    if (i < run.ids.size() && id != run.ids[i])
      return Error{
          Op::kOpen, shown, 0, "another folder has taken its name since it was listed", {}};
    // The next folder is already open by now, so replacing `held`, from which it was reached, is
    // in order only here. `names` is not empty, so `held` is set when the loop ends.
    held = std::move(next).value();
    at = &*held;
  }
  return std::move(*held);
}

RunInfo ReadRunInfo(const std::string& folder) {
  Result<platform::Folder> parent = platform::OpenOwnFolder(platform::FolderOf(folder));
  if (!parent) {
    RunInfo info;
    info.folder = folder;
    info.name = platform::NameOf(folder);
    info.refused = ReasonOf(parent.error());
    return info;
  }
  auto base = std::make_shared<const platform::Folder>(std::move(parent).value());
  return ReadRun(base, {}, {}, *base, platform::NameOf(folder), {});
}

std::vector<RunInfo> RunsIn(const std::string& site_folder) {
  Result<platform::Folder> site = platform::OpenOwnFolder(site_folder);
  if (!site)
    return {};
  // Every RunInfo of the list shares this open folder, which stays open until the last of them is
  // gone.
  auto base = std::make_shared<const platform::Folder>(std::move(site).value());
  return RunsInFolder(base, {}, {}, *base, SiteRootIn(*base));
}

Result<Store> Store::Open(const std::string& path) {
  Result<platform::Fd> fd = OpenStore(path, false);
  if (!fd)
    return fd.error();
  // Release hands the descriptor over to the Folder, so that `fd` does not close it on return.
  return Store(platform::Folder(fd.value().Release(), path));
}

std::vector<RunInfo> Store::RunsOver(const std::string& site) const {
  std::vector<RunInfo> runs;
  Result<platform::FolderListing> listing = platform::ListFolder(*dir_);
  if (!listing)
    return runs;
  for (const platform::FolderEntry& e : listing.value().entries()) {
    platform::FileId id;
    Result<platform::Folder> site_folder =
        platform::OpenOwnFolderEntry(*dir_, e.name, platform::Join(path(), e.name), &id);
    // Whatever cannot be opened as the user's own folder is passed over, so one bad entry does not
    // hide the runs of other sites.
    if (!site_folder)
      continue;
    const std::string root = SiteRootIn(site_folder.value());
    if (root.empty() || !AtOrBelow(root, site))
      continue;
    for (RunInfo& r : RunsInFolder(dir_, {e.name}, {id}, site_folder.value(), root))
      runs.push_back(std::move(r));
  }
  // Each site's runs come sorted, but not the sites among each other. Names begin with the UTC
  // time, so descending order mixes them newest first.
  std::sort(runs.begin(), runs.end(),
            [](const RunInfo& a, const RunInfo& b) { return a.name > b.name; });
  return runs;
}

std::vector<RunInfo> RunsOver(const std::string& store, const std::string& site) {
  Result<Store> opened = Store::Open(store);
  if (!opened)
    return {};
  return opened.value().RunsOver(site);
}

// `runs` must come newest first, as the lists here give them, because the first `keep` of each
// site are the ones that stay. With `keep` 2, the third run of a site and those after it go; with
// 0, all go.
std::vector<std::string> PruneRuns(const std::vector<RunInfo>& runs, int keep, long long max_age) {
  std::vector<std::string> removed;
  std::map<std::string, int> kept_of_site;
  const time_t now = ::time(nullptr);
  for (const RunInfo& r : runs) {
    const std::string site = platform::FolderOf(r.folder);
    const bool too_many = kept_of_site[site] >= keep;
    // A `max_age` of 0 or less turns the age limit off, and a run whose start is not known is
    // never too old.
    const bool too_old = max_age > 0 && r.started > 0 && now - r.started > max_age;
    if (too_many || too_old) {
      // A run that could not be removed is left out of the result and does not use up a place
      // among the kept ones.
      if (RemoveRun(r))
        removed.push_back(r.folder);
    } else {
      ++kept_of_site[site];
    }
  }
  return removed;
}

Status RemoveRun(const RunInfo& run) {
  // Opening the run first checks every identity on the way and refuses a RunInfo without names,
  // which pop_back and back() below depend on.
  Result<platform::Folder> dir = OpenRunFolder(run);
  if (!dir)
    return Error{Op::kRemove, dir.error().path, dir.error().code, dir.error().why, {}};
  RunInfo parent = run;
  parent.names.pop_back();
  // A single name means that the run lies directly in the base folder, which is already open.
  if (parent.names.empty())
    return platform::RemoveOwnFolderOfFiles(*run.base, run.names.back(), run.folder);
  parent.folder = platform::FolderOf(run.folder);
  Result<platform::Folder> above = OpenRunFolder(parent);
  if (!above)
    return Error{Op::kRemove, above.error().path, above.error().code, above.error().why, {}};
  return platform::RemoveOwnFolderOfFiles(above.value(), run.names.back(), run.folder);
}

// Works from the path alone, so unlike the other RemoveRun it has no listed identity to compare
// with the folder now there.
Status RemoveRun(const std::string& folder) {
  Result<platform::Folder> parent = platform::OpenOwnFolder(platform::FolderOf(folder));
  if (!parent)
    return Error{Op::kRemove, folder, parent.error().code, parent.error().why, {}};
  return platform::RemoveOwnFolderOfFiles(parent.value(), platform::NameOf(folder), folder);
}

}  // namespace journal
