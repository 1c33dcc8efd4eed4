#include "journal/Undo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>

#include "platform/PathText.h"
#include "platform/Place.h"
#include "platform/PlacedFiles.h"
#include "platform/Renames.h"
#include "platform/SafeSave.h"
#include "platform/TempFiles.h"
#include "vcl/core/Classes.h"

namespace journal {

using platform::Error;
using platform::FileStamp;
using platform::Op;
using platform::Place;
using platform::Result;
using platform::Status;

namespace {

long long ToNumber(const std::string& s) {
  return std::atoll(s.c_str());
}

// Whether `s` is the version of a file that the record's fields f[at..at+4] (device, inode,
// size, modification time) name.
bool IsStamp(const FileStamp& s, const std::vector<std::string>& f, size_t at) {
  if (f.size() < at + 5)
    return false;
  FileStamp recorded;
  recorded.dev = static_cast<dev_t>(ToNumber(f[at]));
  recorded.ino = static_cast<ino_t>(ToNumber(f[at + 1]));
  recorded.size = static_cast<off_t>(ToNumber(f[at + 2]));
  recorded.mtime = {static_cast<time_t>(ToNumber(f[at + 3])),
                    static_cast<long>(ToNumber(f[at + 4]))};
  return s.SameVersionAs(recorded, FileStamp::Agreeing::kContent);
}

// Each record's files are reached from "/" one name at a time, following no symbolic link:
// the paths were recorded as the system resolved them, so a link on the way now is a change.
class Reach {
 public:
  Result<Place> PlaceOf(const std::string& path) {
    const std::string folder = platform::FolderOf(path);
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
      if (!top_) {
        Result<platform::Folder> top = platform::OpenFolderFollowingLinks("/");
        if (!top)
          return top.error();
        top_ = std::make_shared<platform::Folder>(std::move(top).value());
      }
      Result<platform::Folder> opened =
          platform::OpenFolderBelow(*top_, folder.size() > 1 ? folder.substr(1) : std::string());
      if (!opened) {
        Error e = opened.error();
        e.path = path;
        return e;
      }
      it = folders_
               .emplace(folder, std::make_shared<const platform::Folder>(std::move(opened).value()))
               .first;
    }
    return Place{it->second, platform::NameOf(path), path};
  }
  // After a rename the folders below the renamed one are reached anew.
  void Forget() { folders_.clear(); }
  const std::vector<std::shared_ptr<const platform::Folder>> Written() const { return written_; }
  void WroteIn(const Place& p) {
    for (const auto& f : written_)
      if (f == p.folder)
        return;
    written_.push_back(p.folder);
  }

 private:
  std::shared_ptr<platform::Folder> top_;
  std::map<std::string, std::shared_ptr<const platform::Folder>> folders_;
  std::vector<std::shared_ptr<const platform::Folder>> written_;
};

class Undoer {
 public:
  Undoer(const RunInfo& run, const UndoOptions& o,
         const std::function<void(const std::string&)>& said, UndoOutcome& out)
      : run_(run), o_(o), said_(said), out_(out) {}

  // Undoes one record: true when it is taken back (or there was nothing to take back).
  bool Undo(const std::vector<std::string>& f) {
    const std::string& kind = f[0];
    if (kind == "replace" && f.size() >= 8)
      return UndoReplace(f);
    if (kind == "create" && f.size() >= 7)
      return UndoCreate(f);
    if (kind == "backup" && f.size() >= 4)
      return UndoBackup(f);
    if (kind == "remove" && f.size() >= 6)
      return UndoRemove(f);
    if (kind == "rename" && f.size() >= 3)
      return UndoRename(f);
    if (kind == "relink" && f.size() >= 4)
      return UndoRelink(f);
    return true;  // a header, or a record this version does not know
  }

  void SyncFolders() {
    if (!o_.sync || o_.dry_run)
      return;
    for (const auto& folder : reach_.Written())
      platform::SyncFolder(*folder);
  }

 private:
  bool Refuse(const std::string& path, const std::string& why) {
    out_.refused.push_back(path + ": " + why);
    return false;
  }
  bool Refuse(const Error& e) { return Refuse(e.path, vcl::Describe(e)); }
  void Did(const std::string& path, const std::string& what, long long& count) {
    const std::string line = path + ": " + what;
    out_.done.push_back(line);
    if (said_)
      said_(line);
    ++count;
  }

  Result<std::string> Kept(const std::string& k) const {
    return platform::ReadFileBytes(platform::Join(run_.folder, "k" + k));
  }
  Result<FileStamp> KeptStamp(const std::string& k) const {
    struct stat st;
    const std::string path = platform::Join(run_.folder, "k" + k);
    if (::lstat(path.c_str(), &st) != 0)
      return Error{Op::kOpen, path, errno, {}, {}};
    return platform::StampOf(st);
  }

  // Whether the file now at `path` is the one the run left there, or one this undo wrote.
  bool Ours(const std::string& path, const FileStamp& now, const std::vector<std::string>& f,
            size_t stamp_at) const {
    if (IsStamp(now, f, stamp_at))
      return true;
    auto it = written_.find(path);
    return it != written_.end() && it->second.SameFileAs(now) && it->second.size == now.size;
  }

  // Puts the kept file K itself back in place of the file at `at`, which is `now`: a link to it
  // under a temporary name beside the file, renamed over it. The file then is the old one, the
  // same inode with its bytes, owner, mode and times, so that the run before this one finds
  // it as it left it. False, with nothing changed, when the kept file is a copy on another file
  // system, or the link cannot be made.
  bool LinkedBack(const Place& at, const FileStamp& now, const std::string& k) {
    Result<std::string> temp = platform::UniqueSibling(at.name, "quillbrook");
    if (!temp)
      return false;
    const std::string temp_name = platform::NameOf(temp.value());
    const int run_dir = ::open(run_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (run_dir < 0)
      return false;
    if (!platform::BeginCreatingTemp()) {
      ::close(run_dir);
      return false;
    }
    const int slot = platform::AddPendingTemp(at.folder->fd(), temp_name);
    const std::string kept = "k" + k;
    const bool linked =
        slot >= 0 && ::linkat(run_dir, kept.c_str(), at.folder->fd(), temp_name.c_str(), 0) == 0;
    platform::EndCreatingTemp();
    // The kept file's bytes are on disk already (it was the file before the run); the new
    // entries reach the disk with their folder, flushed once at the end.
    ::close(run_dir);
    struct stat st;
    const bool still = linked &&
                       ::fstatat(at.folder->fd(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       platform::StampOf(st).SameFileAs(now);
    const bool renamed = still && ::renameat(at.folder->fd(), temp_name.c_str(), at.folder->fd(),
                                             at.name.c_str()) == 0;
    if (linked && !renamed)
      ::unlinkat(at.folder->fd(), temp_name.c_str(), 0);
    if (slot >= 0)
      platform::DropPendingTemp(slot);
    return renamed;
  }

  // Puts the old file K back over the file at `at`, which is `now`: the kept file itself where
  // it can, else its bytes saved safely.
  bool PutBackKept(const Place& at, const FileStamp& now, const std::string& k, long long& count,
                   const char* what) {
    if (!o_.dry_run && LinkedBack(at, now, k)) {
      reach_.WroteIn(at);
      Did(at.path, what, count);
      return true;
    }
    Result<std::string> bytes = Kept(k);
    if (!bytes)
      return Refuse(bytes.error());
    return PutBack(at, &now, bytes.value(), count, what);
  }

  // Saves `bytes` over the file at `at`, which is `now` (null: there is none, and the file is
  // made anew).
  bool PutBack(const Place& at, const FileStamp* now, const std::string& bytes, long long& count,
               const char* what) {
    if (!o_.dry_run) {
      platform::SaveOptions save;
      save.sync = o_.sync;
      save.read_as = now;
      save.at = &at;
      Result<platform::SaveNotes> saved = platform::WriteFileSafely(at.path, bytes, save);
      if (!saved)
        return Refuse(saved.error());
      written_[at.path] = saved.value().saved_as;
      reach_.WroteIn(at);
    }
    Did(at.path, what, count);
    return true;
  }

  bool Remove(const Place& at, const FileStamp& now, const char* what) {
    if (!o_.dry_run) {
      if (Status s = platform::RemovePlacedIfStill(at, now); !s)
        return Refuse(s.error());
      reach_.WroteIn(at);
    }
    Did(at.path, what, out_.removed);
    return true;
  }

  // The file a record names, reached as Reach reaches it, and the file at its name now (none
  // when the name is free). Nothing, with the record refused, when it cannot be reached.
  struct Found {
    Place at;
    std::optional<FileStamp> now;
  };
  std::optional<Found> Find(const std::string& path) {
    Result<Place> at = reach_.PlaceOf(path);
    if (!at) {
      Refuse(at.error());
      return std::nullopt;
    }
    Result<std::optional<FileStamp>> now = platform::RegularFileAtPlace(at.value());
    if (!now) {
      Refuse(now.error());
      return std::nullopt;
    }
    return Found{std::move(at).value(), now.value()};
  }

  bool UndoReplace(const std::vector<std::string>& f) {
    std::optional<Found> file = Find(f[1]);
    if (!file)
      return false;
    Result<FileStamp> kept = KeptStamp(f[2]);
    if (!kept)
      return Refuse(kept.error());
    if (!file->now) {
      if (!o_.force)
        return Refuse(f[1], "it is gone since the run; left as it is (--force writes it anew)");
    } else if (file->now->SameFileAs(kept.value())) {
      ++out_.not_made;  // the run ended before this page was replaced
      return true;
    } else if (!o_.force && !Ours(f[1], *file->now, f, 3)) {
      return Refuse(f[1], "changed since the run; left as it is (--force undoes it all the same)");
    }
    if (file->now)
      return PutBackKept(file->at, *file->now, f[2], out_.restored, "restored");
    Result<std::string> bytes = Kept(f[2]);
    if (!bytes)
      return Refuse(bytes.error());
    return PutBack(file->at, nullptr, bytes.value(), out_.restored, "written anew");
  }

  bool UndoCreate(const std::vector<std::string>& f) {
    std::optional<Found> file = Find(f[1]);
    if (!file)
      return false;
    if (!file->now) {
      ++out_.not_made;
      return true;
    }
    if (!o_.force && !Ours(f[1], *file->now, f, 2))
      return Refuse(f[1], "changed since the run; left as it is (--force removes it)");
    return Remove(file->at, *file->now, "removed");
  }

  bool UndoBackup(const std::vector<std::string>& f) {
    std::optional<Found> file = Find(f[1]);
    if (!file)
      return false;
    const bool had_one = f[3] != "-";
    if (!file->now) {
      if (!had_one) {
        ++out_.not_made;
        return true;
      }
      return Refuse(f[1],
                    "the backup is gone since the run, and the one before it is not put back");
    }
    Result<std::string> made = Kept(f[2]);
    if (!made)
      return Refuse(made.error());
    std::string bytes;
    const bool same = platform::ReadPlaced(file->at, bytes) && bytes == made.value();
    if (!same && !o_.force)
      return Refuse(f[1], "the backup changed since the run; left as it is");
    if (!had_one)
      return Remove(file->at, *file->now, "backup removed");
    return PutBackKept(file->at, *file->now, f[3], out_.restored, "earlier backup restored");
  }

  bool UndoRemove(const std::vector<std::string>& f) {
    std::optional<Found> file = Find(f[1]);
    if (!file)
      return false;
    Result<FileStamp> kept = KeptStamp(f[2]);
    if (!kept)
      return Refuse(kept.error());
    if (file->now) {
      if (file->now->SameFileAs(kept.value())) {
        ++out_.not_made;
        return true;
      }
      return Refuse(f[1], "another file has taken its name since the run; left as it is");
    }
    if (!o_.dry_run) {
      if (Status s = LinkBack(file->at, f); !s)
        return Refuse(s.error());
      reach_.WroteIn(file->at);
    }
    Did(f[1], "put back", out_.restored);
    return true;
  }

  // Puts the kept file back at its name, never over another: the kept file itself where it is
  // on the same file system, else a copy given its owner and mode.
  Status LinkBack(const Place& at, const std::vector<std::string>& f) {
    const std::string kept = platform::Join(run_.folder, "k" + f[2]);
    const int run_dir = ::open(run_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (run_dir < 0)
      return Error{Op::kOpen, run_.folder, errno, {}, {}};
    const std::string name = "k" + f[2];
    const int linked = ::linkat(run_dir, name.c_str(), at.folder->fd(), at.name.c_str(), 0);
    const int err = errno;
    ::close(run_dir);
    if (linked == 0)
      return {};
    if (err != EXDEV)
      return Error{Op::kCreate, at.path, err, {}, {}};
    Result<std::string> bytes = platform::ReadFileBytes(kept);
    if (!bytes)
      return bytes.error();
    const int fd = ::openat(at.folder->fd(), at.name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
      return Error{Op::kCreate, at.path, errno, {}, {}};
    const std::string& b = bytes.value();
    bool ok = ::write(fd, b.data(), b.size()) == static_cast<ssize_t>(b.size());
    ok = ok &&
         ::fchown(fd, static_cast<uid_t>(ToNumber(f[4])), static_cast<gid_t>(ToNumber(f[5]))) == 0;
    ok = ok && ::fchmod(fd, static_cast<mode_t>(ToNumber(f[3]))) == 0;
    ok = ok && (!o_.sync || ::fsync(fd) == 0);
    const int write_err = errno;
    ::close(fd);
    if (!ok) {
      ::unlinkat(at.folder->fd(), at.name.c_str(), 0);
      return Error{Op::kWrite, at.path, write_err, {}, {}};
    }
    return {};
  }

  bool UndoRename(const std::vector<std::string>& f) {
    const std::string& from = f[1];
    const std::string& to = f[2];
    Result<Place> at = reach_.PlaceOf(to);
    if (!at)
      return Refuse(at.error());
    struct stat st;
    const bool to_there =
        ::fstatat(at.value().folder->fd(), at.value().name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool from_there = ::fstatat(at.value().folder->fd(), platform::NameOf(from).c_str(), &st,
                                      AT_SYMLINK_NOFOLLOW) == 0;
    if (!to_there && from_there) {
      ++out_.not_made;
      return true;
    }
    if (!o_.dry_run) {
      if (Status s =
              platform::RenameInFolder(*at.value().folder, at.value().name, platform::NameOf(from));
          !s)
        return Refuse(s.error());
      reach_.WroteIn(at.value());
      reach_.Forget();
    }
    Did(to, "renamed back to " + platform::NameOf(from), out_.renamed);
    return true;
  }

  bool UndoRelink(const std::vector<std::string>& f) {
    Result<Place> at = reach_.PlaceOf(f[1]);
    if (!at)
      return Refuse(at.error());
    Result<std::string> text = platform::ReadLinkAt(*at.value().folder, at.value().name);
    if (!text)
      return Refuse(text.error());
    if (text.value() == f[2]) {
      ++out_.not_made;
      return true;
    }
    if (text.value() != f[3])
      return Refuse(f[1], "the link points elsewhere since the run; left as it is");
    if (!o_.dry_run) {
      if (Status s = platform::ReplaceLink(*at.value().folder, at.value().name, f[3], f[2]); !s)
        return Refuse(s.error());
      reach_.WroteIn(at.value());
    }
    Did(f[1], "points at " + f[2] + " again", out_.relinked);
    return true;
  }

  const RunInfo& run_;
  const UndoOptions& o_;
  const std::function<void(const std::string&)>& said_;
  UndoOutcome& out_;
  Reach reach_;
  std::map<std::string, FileStamp> written_;  // the files this undo saved, by path
};

}  // namespace

UndoOutcome UndoRun(const RunInfo& run, const UndoOptions& options,
                    const std::function<void(const std::string&)>& said) {
  UndoOutcome out;
  bool whole = false;
  const std::vector<size_t> undone = UndoneRecords(run.folder, whole);
  const std::vector<JournalRecord> records = ReadRecords(run.folder);
  Undoer undoer(run, options, said, out);
  std::vector<size_t> taken_back;
  for (auto r = records.rbegin(); r != records.rend(); ++r) {
    if (r->fields.empty() || std::find(undone.begin(), undone.end(), r->number) != undone.end())
      continue;
    if (undoer.Undo(r->fields))
      taken_back.push_back(r->number);
  }
  undoer.SyncFolders();
  if (!options.dry_run) {
    if (Status marked = MarkUndone(run.folder, taken_back, out.refused.empty(), options.sync);
        !marked)
      out.not_marked = vcl::Describe(marked.error());
  }
  return out;
}

}  // namespace journal
