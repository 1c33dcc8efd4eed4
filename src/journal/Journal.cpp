#include "journal/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "journal/Store.h"
#include "platform/Attributes.h"
#include "platform/Files.h"
#include "platform/PathText.h"
#include "platform/Place.h"
#include "platform/PlacedFiles.h"
#include "platform/SafeSave.h"
#include "text/Ascii.h"

namespace journal {

using platform::Error;
using platform::FileStamp;
using platform::Op;
using platform::Result;
using platform::Status;

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

std::string Number(long long n) {
  return std::to_string(n);
}

// What the journal compares to know a file again: the save of a file leaves its identity, size
// and modification time as written; its change time moves with every link and rename.
bool SameContentVersion(const FileStamp& a, const FileStamp& b) {
  return a.SameVersionAs(b, FileStamp::Agreeing::kAndAccess);
}

// A failure to write the journal. Its message is "Stream write error", which names no file,
// and a run reports it against the page it was about to change: the reason names the journal's
// file, so that the full disk is looked for where it is.
Error WriteError(const std::string& path, int code) {
  return Error{Op::kWrite,
               path,
               code,
               std::string(std::strerror(code)) + " (writing the journal " + path + ")",
               {}};
}

Status WriteAll(int fd, std::string_view bytes, const std::string& path) {
  if (Status written = platform::WriteAll(fd, bytes); !written)
    return WriteError(path, written.error().code);
  return {};
}

Status CopyBytes(int from, int to, const std::string& path) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return WriteError(path, errno);
    }
    if (n == 0)
      return {};
    if (Status s = WriteAll(to, {buffer, static_cast<size_t>(n)}, path); !s)
      return s;
  }
}

// The real path of an open folder, as the system knows it.
Result<std::string> OpenFolderPath(int fd, const std::string& shown) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX + 1];
  const ssize_t n = ::readlink(link, target, PATH_MAX);
  if (n > 0 && target[0] == '/')
    return std::string(target, static_cast<size_t>(n));
  return platform::CanonicalPath(shown);
}

// What Keep gives for a file that is no longer the version read: nothing is kept, and the save
// that was to replace it refuses it with its own reason.
constexpr long kChanged = -1;

bool Inside(const std::string& path, const std::string& folder) {
  if (folder == "/")
    return true;
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

// The real path of the deepest folder on the way to `path` that exists now: where the folders
// of a missing store would be made.
Result<std::string> ExistingPartOf(std::string path) {
  struct stat st;
  while (path != "/" && path != "." && ::lstat(path.c_str(), &st) != 0)
    path = platform::FolderOf(path);
  return platform::CanonicalPath(path);
}

}  // namespace

std::string StoreFolder(const std::string& given, const std::string& xdg_state_home,
                        const std::string& home) {
  if (!given.empty())
    return given;
  // As the base directory rules say, a relative XDG_STATE_HOME is ignored.
  if (!xdg_state_home.empty() && xdg_state_home[0] == '/')
    return platform::Join(xdg_state_home, "quillbrook");
  if (!home.empty())
    return platform::Join(platform::Join(home, ".local/state"), "quillbrook");
  return {};
}

std::string EscapeField(std::string_view field) {
  if (field.empty())
    return "%";
  std::string out;
  out.reserve(field.size());
  for (const char c : field) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == '%') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeField(std::string_view field) {
  if (field == "%")
    return {};
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '%' && i + 2 < field.size() && text::HexDigitValue(field[i + 1]) >= 0 &&
        text::HexDigitValue(field[i + 2]) >= 0) {
      out += static_cast<char>(text::HexDigitValue(field[i + 1]) * 16 +
                               text::HexDigitValue(field[i + 2]));
      i += 2;
    } else {
      out += field[i];
    }
  }
  return out;
}

Result<std::unique_ptr<Journal>> Journal::Begin(const Settings& settings, const std::string& root) {
  if (settings.store.empty())
    return Error{Op::kCreate,
                 "the journal folder",
                 0,
                 "neither XDG_STATE_HOME nor HOME is set; give --journal DIR or --no-journal",
                 {}};
  Result<std::string> real_root = platform::CanonicalPath(root);
  if (!real_root)
    return real_root.error();
  auto InsideSite = [&](const std::string& site) {
    return Error{Op::kCreate,
                 settings.store,
                 0,
                 "it lies inside the site " + site +
                     ", where a web server would publish the old pages; give --journal DIR "
                     "outside the site, or --no-journal",
                 {}};
  };
  const std::vector<std::string> served =
      settings.served.empty() ? std::vector<std::string>{root} : settings.served;
  // Asked before the store is made, so that a refused store leaves no folder in the site.
  if (Result<std::string> part = ExistingPartOf(settings.store)) {
    for (const std::string& folder : served) {
      Result<std::string> real = platform::CanonicalPath(folder);
      if (real && Inside(part.value(), real.value()))
        return InsideSite(real.value());
    }
  }
  Result<int> store = OpenStore(settings.store);
  if (!store)
    return store.error();
  const int store_fd = store.value();
  Result<std::string> real_store = OpenFolderPath(store_fd, settings.store);
  for (const std::string& folder : served) {
    Result<std::string> real = platform::CanonicalPath(folder);
    if (real_store && real && Inside(real_store.value(), real.value())) {
      ::close(store_fd);
      return InsideSite(real.value());
    }
  }
  std::unique_ptr<Journal> j(new Journal());
  j->settings_ = settings;
  const std::string site = SiteFolderName(real_root.value());
  j->site_folder_ = platform::Join(settings.store, site);
  auto fail = [&](const std::string& path, int code) {
    ::close(store_fd);
    return Error{Op::kCreate, path, code, {}, {}};
  };
  if (::mkdirat(store_fd, site.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(j->site_folder_, errno);
  const int site_fd =
      ::openat(store_fd, site.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (site_fd < 0)
    return fail(j->site_folder_, errno);
  // The site's root, for the run list; written once, when the site's folder is new.
  const int root_fd =
      ::openat(site_fd, "root", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (root_fd >= 0) {
    const Status w = WriteAll(root_fd, EscapeField(real_root.value()) + "\n", j->site_folder_);
    if (settings.sync)
      ::fdatasync(root_fd);
    ::close(root_fd);
    if (!w) {
      ::close(site_fd);
      return fail(j->site_folder_, w.error().code);
    }
  }
  const std::string run = NewRunName();
  j->folder_ = platform::Join(j->site_folder_, run);
  if (::mkdirat(site_fd, run.c_str(), 0700) != 0) {
    const int err = errno;
    ::close(site_fd);
    return fail(j->folder_, err);
  }
  j->dir_ = ::openat(site_fd, run.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (settings.sync) {
    ::fsync(site_fd);
    ::fsync(store_fd);
  }
  ::close(site_fd);
  ::close(store_fd);
  if (j->dir_ < 0)
    return Error{Op::kCreate, j->folder_, errno, {}, {}};
  j->records_ = ::openat(j->dir_, "journal",
                         O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (j->records_ < 0)
    return Error{Op::kCreate, platform::Join(j->folder_, "journal"), errno, {}, {}};
  j->entries_changed_ = true;
  j->Record({"quillbrook-journal", "1"});
  j->Record({"root", real_root.value()});
  j->Record({"command", settings.command});
  j->Record({"started", Number(static_cast<long long>(::time(nullptr)))});
  return j;
}

Journal::~Journal() {
  if (!finished_ && records_ >= 0)
    (void)Finish();
  for (const int fd : unflushed_copies_)
    ::close(fd);
  if (records_ >= 0)
    ::close(records_);
  if (dir_ >= 0)
    ::close(dir_);
}

void Journal::Record(std::initializer_list<std::string> fields) {
  bool first = true;
  for (const std::string& f : fields) {
    if (!first)
      pending_ += ' ';
    pending_ += EscapeField(f);
    first = false;
  }
  pending_ += '\n';
}

Result<std::string> Journal::PathOf(const platform::Folder& folder, const std::string& name) {
  Result<std::string> path = OpenFolderPath(folder.fd(), folder.path());
  if (!path)
    return path.error();
  return platform::Join(path.value(), name);
}

Result<std::string> Journal::PathOf(const platform::Place& at) {
  auto it = folder_paths_.find(at.folder.get());
  if (it == folder_paths_.end()) {
    Result<std::string> path = OpenFolderPath(at.folder->fd(), at.folder->path());
    if (!path)
      return path.error();
    it = folder_paths_.emplace(at.folder.get(), std::make_pair(at.folder, path.value())).first;
  }
  return platform::Join(it->second.second, at.name);
}

namespace {

// Gives the copy `out` of a file whose status is `old` (at `from`) that file's owner, group,
// mode, ACL, attributes and access and modification times; what the file system or this
// process cannot give is left out.
Status TakeOverStatus(int out, const struct stat& old, const std::string& from,
                      const std::string& path) {
  struct stat now;
  if (::fstat(out, &now) != 0)
    return Error{Op::kWrite, path, errno, {}, {}};
  bool dropped = false;
  if (Status s = platform::CopyAttributes(out, now, old, from, dropped); !s)
    return s;
  const struct timespec times[2] = {old.st_atim, old.st_mtim};
  if (::futimens(out, times) != 0)
    return Error{Op::kWrite, path, errno, {}, {}};
  return {};
}

}  // namespace

Result<long> Journal::CopyKept(const platform::Place& at, const FileStamp& old,
                               const std::string& name) {
  const int in = platform::OpenPlacedForReading(at);
  if (in < 0)
    return kChanged;  // a link or nothing at the name now
  struct stat st;
  if (::fstat(in, &st) != 0 || !SameContentVersion(platform::StampOf(st), old)) {
    ::close(in);
    return kChanged;
  }
  const int out =
      ::openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return Error{Op::kCreate, platform::Join(folder_, name), err, {}, {}};
  }
  Status copied = CopyBytes(in, out, platform::Join(folder_, name));
  // Undo may link the copy back in the file's place: it takes the file's owner, group, mode,
  // ACL, attributes and times, as far as this process may give them.
  if (copied)
    copied =
        TakeOverStatus(out, st, platform::PathThroughFolder(at), platform::Join(folder_, name));
  ::close(in);
  if (!copied) {
    ::close(out);
    ::unlinkat(dir_, name.c_str(), 0);
    return copied.error();
  }
  unflushed_copies_.push_back(out);
  entries_changed_ = true;
  return next_kept_ - 1;
}

Result<long> Journal::Keep(const platform::Place& at, FileStamp& old) {
  const platform::FileId id = platform::IdOf(old);
  if (auto it = kept_.find(id); it != kept_.end()) {
    if (auto linked = linked_.find(id); linked != linked_.end())
      old = linked->second;
    return it->second;
  }
  const std::string name = "k" + Number(next_kept_++);
  // A file with other names may still be written in place through them: only a copy keeps
  // its bytes as they are now.
  if (links_work_ && old.links <= 1) {
    if (::linkat(at.folder->fd(), at.name.c_str(), dir_, name.c_str(), 0) == 0) {
      struct stat st;
      if (::fstatat(dir_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !SameContentVersion(platform::StampOf(st), old)) {
        ::unlinkat(dir_, name.c_str(), 0);
        return kChanged;
      }
      // The link moved the file's change time and count of links: nothing else changed it.
      FileStamp now = platform::StampOf(st);
      now.named_directly = old.named_directly;
      now.links = old.links;
      old = now;
      linked_[id] = now;
      kept_[id] = next_kept_ - 1;
      entries_changed_ = true;
      return next_kept_ - 1;
    }
    if (errno != EXDEV && errno != EPERM && errno != EMLINK)
      return Error{Op::kCreate, platform::Join(folder_, name), errno, {}, {}};
    if (errno == EXDEV)
      links_work_ = false;
  }
  Result<long> copied = CopyKept(at, old, name);
  if (copied)
    kept_[id] = copied.value();
  return copied;
}

Status Journal::Replacing(const platform::Place& at, FileStamp& old, const FileStamp& now) {
  std::lock_guard lock(mutex_);
  Result<std::string> path = PathOf(at);
  if (!path)
    return path.error();
  Result<long> kept = Keep(at, old);
  if (!kept)
    return kept.error();
  if (kept.value() == kChanged)
    return {};  // the save finds the change and leaves the file as it is
  Record({"replace", path.value(), Number(kept.value()), Number(static_cast<long long>(now.dev)),
          Number(static_cast<long long>(now.ino)), Number(now.size), Number(now.mtime.tv_sec),
          Number(now.mtime.tv_nsec)});
  ++changes_;
  return {};
}

Status Journal::Creating(const platform::Place& at, const FileStamp& now) {
  std::lock_guard lock(mutex_);
  Result<std::string> path = PathOf(at);
  if (!path)
    return path.error();
  Record({"create", path.value(), Number(static_cast<long long>(now.dev)),
          Number(static_cast<long long>(now.ino)), Number(now.size), Number(now.mtime.tv_sec),
          Number(now.mtime.tv_nsec)});
  ++changes_;
  return {};
}

Status Journal::BackingUp(const platform::Place& page, FileStamp& old,
                          const platform::Place& backup) {
  std::lock_guard lock(mutex_);
  Result<std::string> path = PathOf(backup);
  if (!path)
    return path.error();
  Result<long> kept = Keep(page, old);
  if (!kept)
    return kept.error();
  if (kept.value() == kChanged)
    return {};  // the backup's save finds the change and leaves the file as it is
  std::string previous = "-";
  struct stat st;
  if (::fstatat(backup.folder->fd(), backup.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // A folder there makes the backup's own save fail: named as that save names it.
    if (S_ISDIR(st.st_mode))
      return Error{Op::kCreate, backup.path, EISDIR, {}, {}};
    // A symbolic link there is replaced, never followed: the link itself is kept (linked, as
    // a link; a copy would have to follow it, and fails).
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      return Error{Op::kCreate, backup.path, 0, platform::kNotARegularFile, {}};
    FileStamp was = platform::StampOf(st);
    Result<long> kept_previous = Keep(backup, was);
    if (!kept_previous)
      return kept_previous.error();
    if (kept_previous.value() == kChanged)
      return Error{Op::kCreate, backup.path, 0, platform::kChangedMeanwhile, {}};
    previous = Number(kept_previous.value());
  }
  Record({"backup", path.value(), Number(kept.value()), previous});
  ++changes_;
  // The record is written at once, so that a run killed on the way leaves no backup that no
  // journal names; it reaches the disk with the batch's Durable, which comes before the batch's
  // flush puts the backups in place (and, without flushes, the journal is not flushed either).
  return WriteOut(false);
}

Status Journal::Removing(const platform::Place& at, const FileStamp& was) {
  std::lock_guard lock(mutex_);
  Result<std::string> path = PathOf(at);
  if (!path)
    return path.error();
  FileStamp stamp = was;
  Result<long> kept = Keep(at, stamp);
  if (!kept)
    return kept.error();
  if (kept.value() == kChanged)
    return {};  // the removal finds another file there and leaves it
  Record({"remove", path.value(), Number(kept.value()), Number(was.mode & 07777), Number(was.uid),
          Number(was.gid)});
  ++changes_;
  return {};
}

Status Journal::Renaming(const platform::Folder& folder, const std::string& from,
                         const std::string& to) {
  std::lock_guard lock(mutex_);
  Result<std::string> path = PathOf(folder, from);
  if (!path)
    return path.error();
  Record({"rename", path.value(), platform::Join(platform::FolderOf(path.value()), to)});
  folder_paths_.clear();  // a folder renamed has another path from now on
  ++changes_;
  return {};
}

Status Journal::Relinking(const platform::Folder& folder, const std::string& name,
                          const std::string& old_text, const std::string& new_text) {
  std::lock_guard lock(mutex_);
  Result<std::string> path = PathOf(folder, name);
  if (!path)
    return path.error();
  Record({"relink", path.value(), old_text, new_text});
  ++changes_;
  return {};
}

Status Journal::WriteOut(bool sync) {
  const std::string records = platform::Join(folder_, "journal");
  if (Status w = WriteAll(records_, pending_, records); !w)
    return w;
  pending_.clear();
  if (!settings_.sync) {
    for (const int fd : unflushed_copies_)
      ::close(fd);
    unflushed_copies_.clear();
  }
  if (!sync || !settings_.sync)
    return {};
  for (const int fd : unflushed_copies_) {
    const bool ok = ::fdatasync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok)
      return WriteError(folder_, err);
  }
  unflushed_copies_.clear();
  if (::fdatasync(records_) != 0)
    return WriteError(records, errno);
  if (entries_changed_ && ::fsync(dir_) != 0)
    return WriteError(folder_, errno);
  entries_changed_ = false;
  return {};
}

Status Journal::Durable() {
  std::lock_guard lock(mutex_);
  return WriteOut(true);
}

Status Journal::Finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  if (changes_ == 0) {
    pending_.clear();
    ::close(records_);
    records_ = -1;
    return RemoveRun(folder_);
  }
  Record({"finished", Number(static_cast<long long>(::time(nullptr)))});
  if (Status s = WriteOut(true); !s)
    return s;
  PruneRuns(RunsIn(site_folder_), settings_.keep, 0);
  return {};
}

}  // namespace journal
