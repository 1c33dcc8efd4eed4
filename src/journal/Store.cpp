/*
 * Looks after the journal store on disk: makes and checks its folder, names the site and run
 * folders, reads runs back and removes old ones. Nothing is held in memory between calls, so each
 * answer comes from the folders as they are then. Runs are read by ReadRunInfo, gathered by RunsIn
 * for one site or RunsOver for several, and handed on newest first, the order PruneRuns needs. In
 * a run's folder, `journal` holds the records and `undone` the marks that MarkUndone appends and
 * UndoneRecords reads.
 */
#include "journal/Store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "journal/Journal.h"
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
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr)
    return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// A last line with no newline is dropped unless `keep_cut_line` is set, as a write cut short could
// leave "12" of "123", which would read as another number. "a\nb" gives just "a" by default. A
// file that cannot be opened gives no lines.
std::vector<std::string> LinesOf(const std::string& path, bool keep_cut_line = false) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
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

// Splitting at white space is enough because EscapeField leaves none inside a field: "a b" is
// stored as "a%20b", and an empty field as "%", so that it still holds its place.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string f;
  while (in >> f)
    fields.push_back(UnescapeField(f));
  return fields;
}

// Multiplication wraps modulo 2^64. The result is part of each site folder's name, so a change to
// either constant would part a site from the runs it already has.
uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Makes the parents first, by recursion, and stops at the first path that exists, whatever its
// type; OpenStore's O_DIRECTORY then refuses a store that is no folder. EEXIST is accepted because
// another process may make the folder after the lstat.
Status MakeFolders(const std::string& path) {
  if (path.empty() || path == "/")
    return {};
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0)
    return {};
  if (Status up = MakeFolders(platform::FolderOf(path)); !up)
    return up;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return Error{Op::kCreate, path, errno, {}, {}};
  return {};
}

}  // namespace

// The caller owns the descriptor returned. Owner and mode are checked on the open folder, not on
// its path, so they hold for the very folder the caller goes on to use. Mode 0755 passes; 0775 &
// 022 leaves 020, so group write is refused.
Result<int> OpenStore(const std::string& store) {
  if (Status made = MakeFolders(store); !made)
    return made.error();
  const int fd = ::open(store.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return Error{Op::kCreate, store, errno, {}, {}};
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    ::close(fd);
    return Error{Op::kCreate,
                 store,
                 0,
                 "the journal folder must belong to the user running this, and no one else may "
                 "write in it",
                 {}};
  }
  return fd;
}

// The readable part is cut to 32 characters and may be the same for two roots; the hash of the
// whole path tells them apart. A name "my site" becomes "my_site-" and 16 hex digits, and ".www"
// starts "site.www", so no site folder is hidden.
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

// The fixed-width UTC time and zero-padded nanoseconds make the order of names the order of start
// times, on which RunsIn and RunsOver rely. The process id parts runs begun at the same instant.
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

// A record's number is its line, counted from 0. An empty line still takes a number and gives a
// record with no fields, so later numbers do not shift.
std::vector<JournalRecord> ReadRecords(const std::string& run_folder) {
  std::vector<JournalRecord> records;
  const std::vector<std::string> lines = LinesOf(platform::Join(run_folder, "journal"));
  for (size_t i = 0; i < lines.size(); ++i)
    records.push_back({i, Fields(lines[i])});
  return records;
}

// With no `undone` file the list is empty and `whole` false: nothing was undone.
std::vector<size_t> UndoneRecords(const std::string& run_folder, bool& whole) {
  whole = false;
  std::vector<size_t> numbers;
  for (const std::string& line : LinesOf(platform::Join(run_folder, "undone"))) {
    if (line == "whole")
      whole = true;
    else if (!line.empty())
      numbers.push_back(std::stoul(line));
  }
  return numbers;
}

Status MarkUndone(const std::string& run_folder, const std::vector<size_t>& numbers, bool whole,
                  bool sync) {
  const std::string path = platform::Join(run_folder, "undone");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return Error{Op::kCreate, path, errno, {}, {}};
  std::string text;
  for (const size_t n : numbers)
    text += std::to_string(n) + "\n";
  // Written last, so that a write cut short cannot mark the whole run undone.
  if (whole)
    text += "whole\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int err = errno;
  if (sync)
    ::fdatasync(fd);
  ::close(fd);
  if (!written)
    return Error{Op::kWrite, path, err, {}, {}};
  return {};
}

RunInfo ReadRunInfo(const std::string& folder) {
  RunInfo info;
  info.folder = folder;
  info.name = platform::NameOf(folder);
  for (const JournalRecord& r : ReadRecords(folder)) {
    if (r.fields.empty())
      continue;
    const std::string& kind = r.fields[0];
    const std::string value = r.fields.size() > 1 ? r.fields[1] : std::string();
    if (kind == "root")
      info.root = value;
    else if (kind == "command")
      info.command = value;
    else if (kind == "started")
      info.started = static_cast<time_t>(std::atoll(value.c_str()));
    else if (kind == "finished")
      info.finished = true;
    else if (kind == "replace")
      ++info.pages;
    else if (kind == "create")
      ++info.created;
    else if (kind == "backup")
      ++info.backups;
    else if (kind == "remove")
      ++info.removed;
    else if (kind == "rename")
      ++info.renames;
    else if (kind == "relink")
      ++info.relinks;
  }
  bool whole = false;
  const std::vector<size_t> undone = UndoneRecords(folder, whole);
  // "whole" outweighs the numbers; marks 3 and 5 without it give kPartly.
  info.undone = whole ? Undone::kWhole : undone.empty() ? Undone::kNo : Undone::kPartly;
  return info;
}

std::vector<RunInfo> RunsIn(const std::string& site_folder) {
  std::vector<RunInfo> runs;
  for (const std::string& name : NamesIn(site_folder)) {
    if (name == "root")
      continue;
    RunInfo info = ReadRunInfo(platform::Join(site_folder, name));
    // A run just begun has its records still in memory and so no root here; it is neither listed
    // nor pruned.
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
    // The "/" after the prefix keeps "/srv/ab" out when `site` is "/srv/a", while "/srv/a/b" is
    // taken.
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

// Expects `runs` newest first, as the first `keep` of each site stay: with `keep` 2 and five runs
// of one site, the last three go. A `max_age` of 0 sets no age limit, and a run with no start time
// is not judged by age. Runs that could not be removed are left out of the result.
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

// Expects a flat folder: a subfolder makes unlinkat fail and ends the removal there. Unlinking a
// kept hard link takes away this name alone, so a file still in the site keeps its bytes.
Status RemoveRun(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return Error{Op::kRemove, folder, errno, {}, {}};
  for (const std::string& name : NamesIn(folder)) {
    if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      const int err = errno;
      ::close(fd);
      return Error{Op::kRemove, platform::Join(folder, name), err, {}, {}};
    }
  }
  ::close(fd);
  if (::rmdir(folder.c_str()) != 0)
    return Error{Op::kRemove, folder, errno, {}, {}};
  return {};
}

}  // namespace journal
