#include "journal/Store.h"

#include <charconv>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/Entries.h"
#include "platform/Folder.h"
#include "platform/OpenFiles.h"
#include "platform/PathText.h"

namespace journal {

using platform::Error;
using platform::Op;
using platform::Result;
using platform::Status;

namespace {

// The names in a folder (not "." and ".."), sorted; none when it cannot be read.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  Result<platform::FolderListing> listing = platform::ListFolderAt(folder);
  if (!listing)
    return names;
  for (const platform::FolderEntry& e : listing.value().entries())
    names.push_back(e.name);
  return names;
}

// The lines of a file, each ended by a line break; with `keep_cut_line`, a last line with none
// too. None when it cannot be read.
std::vector<std::string> LinesOf(const std::string& path, bool keep_cut_line = false) {
  std::vector<std::string> lines;
  Result<std::string> read = platform::ReadFileBytes(path);
  if (!read)
    return lines;
  const std::string& all = read.value();
  size_t at = 0;
  while (at < all.size()) {
    const size_t end = all.find('\n', at);
    if (end == std::string::npos) {
      if (keep_cut_line)
        lines.push_back(all.substr(at));
      break;
    }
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
  void operator()(const HeaderRecord&) const {}
};

uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

Result<platform::Fd> OpenStore(const std::string& store) {
  if (Status made = platform::MakeFolders(store, 0700); !made)
    return made.error();
  Result<platform::Fd> fd = platform::OpenFolderNotLink(store);
  if (!fd)
    return Error{Op::kCreate, store, fd.error().code, {}, {}};
  Result<platform::FileStamp> st = platform::StampOfOpenFile(fd.value().get(), store);
  if (!st || st.value().uid != ::geteuid() || (st.value().mode & 022) != 0)
    return Error{Op::kCreate,
                 store,
                 0,
                 "the journal folder must belong to the user running this, and no one else may "
                 "write in it",
                 {}};
  return fd;
}

std::string SiteFolderName(const std::string& root) {
  std::string name;
  for (const char c : platform::NameOf(root)) {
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

std::vector<JournalLine> ReadJournal(const std::string& run_folder) {
  std::vector<JournalLine> lines;
  const std::vector<std::string> text = LinesOf(JournalPath(run_folder));
  for (size_t i = 0; i < text.size(); ++i)
    lines.push_back({i, Decode(text[i])});
  return lines;
}

// A line that is no record number (the file is the user's to damage) marks nothing: the
// record it meant to mark is taken back again, with the checks every record gets, rather than
// passed over unseen.
std::vector<size_t> UndoneRecords(const std::string& run_folder, bool& whole) {
  whole = false;
  std::vector<size_t> numbers;
  for (const std::string& line : LinesOf(platform::Join(run_folder, "undone"))) {
    size_t n = 0;
    const char* end = line.data() + line.size();
    if (line == "whole")
      whole = true;
    else if (const auto [at, ec] = std::from_chars(line.data(), end, n);
             ec == std::errc() && at == end)
      numbers.push_back(n);
  }
  return numbers;
}

Status MarkUndone(const std::string& run_folder, const std::vector<size_t>& numbers, bool whole,
                  bool sync) {
  const std::string path = platform::Join(run_folder, "undone");
  Result<platform::Fd> fd = platform::OpenForAppending(path, 0600);
  if (!fd)
    return fd.error();
  std::string text;
  for (const size_t n : numbers)
    text += std::to_string(n) + "\n";
  if (whole)
    text += "whole\n";
  const Status written = platform::WriteAllTo(fd.value().get(), text, path);
  if (sync)
    (void)platform::FlushData(fd.value().get(), path);
  return written;
}

RunInfo ReadRunInfo(const std::string& folder) {
  RunInfo info;
  info.folder = folder;
  info.name = platform::NameOf(folder);
  for (const JournalLine& line : ReadJournal(folder)) {
    if (line.decoded.record)
      std::visit(CountRecord{info}, *line.decoded.record);
  }
  bool whole = false;
  const std::vector<size_t> undone = UndoneRecords(folder, whole);
  info.undone = whole ? Undone::kWhole : undone.empty() ? Undone::kNo : Undone::kPartly;
  return info;
}

std::vector<RunInfo> RunsIn(const std::string& site_folder) {
  std::vector<RunInfo> runs;
  for (const std::string& name : NamesIn(site_folder)) {
    if (name == "root")
      continue;
    RunInfo info = ReadRunInfo(platform::Join(site_folder, name));
    if (!info.root.empty())
      runs.push_back(std::move(info));
  }
  std::reverse(runs.begin(), runs.end());
  return runs;
}

std::vector<RunInfo> RunsOver(const std::string& store, const std::string& site) {
  std::vector<RunInfo> runs;
  for (const std::string& name : NamesIn(store)) {
    const std::string site_folder = platform::Join(store, name);
    const std::vector<std::string> root = LinesOf(platform::Join(site_folder, "root"));
    if (root.empty())
      continue;
    const std::string root_path = UnescapeField(root[0]);
    const bool below = site.empty() || site == "/" || root_path == site ||
                       (root_path.size() > site.size() && root_path.starts_with(site) &&
                        root_path[site.size()] == '/');
    if (!below)
      continue;
    for (RunInfo& r : RunsIn(site_folder))
      runs.push_back(std::move(r));
  }
  std::sort(runs.begin(), runs.end(),
            [](const RunInfo& a, const RunInfo& b) { return a.name > b.name; });
  return runs;
}

std::vector<std::string> PruneRuns(const std::vector<RunInfo>& runs, int keep, long long max_age) {
  std::vector<std::string> removed;
  std::map<std::string, int> kept_of_site;
  const time_t now = ::time(nullptr);
  for (const RunInfo& r : runs) {
    const std::string site = platform::FolderOf(r.folder);
    const bool too_many = kept_of_site[site] >= keep;
    const bool too_old = max_age > 0 && r.started > 0 && now - r.started > max_age;
    if (too_many || too_old) {
      if (RemoveRun(r.folder))
        removed.push_back(r.folder);
    } else {
      ++kept_of_site[site];
    }
  }
  return removed;
}

Status RemoveRun(const std::string& folder) {
  return platform::RemoveFolderOfFiles(folder);
}

}  // namespace journal
