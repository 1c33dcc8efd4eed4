#include "journal/Journal.h"

#include <cerrno>
#include <ctime>

#include "journal/Store.h"
#include "platform/Entries.h"
#include "platform/OpenFiles.h"
#include "platform/PathText.h"
#include "platform/Place.h"
#include "platform/PlacedFiles.h"
#include "platform/SafeSave.h"
#include "platform/TempFiles.h"

namespace journal {

using platform::Error;
using platform::FileStamp;
using platform::Op;
using platform::Result;
using platform::Status;

namespace {

std::int64_t Now() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

// The real path of the deepest folder on the way to `path` that exists now: where the folders
// of a missing store would be made.
Result<std::string> ExistingPartOf(std::string path) {
  while (path != "/" && path != "." && !platform::Exists(path))
    path = platform::FolderOf(path);
  return platform::CanonicalPath(path);
}

Error InsideSite(const std::string& store, const std::string& site) {
  return Error{Op::kCreate,
               store,
               0,
               "it lies inside the site " + site +
                   ", where a web server would publish the old pages; give --journal DIR "
                   "outside the site, or --no-journal",
               {}};
}

// Refuses the store when `where` (its real path, or that of the part of it that exists) lies
// inside one of the served folders.
Status RefuseInsideServed(const std::string& where, const std::vector<std::string>& served,
                          const std::string& store) {
  for (const std::string& folder : served) {
    Result<std::string> real = platform::CanonicalPath(folder);
    if (real && platform::IsInside(where, real.value()))
      return InsideSite(store, real.value());
  }
  return {};
}

Error AsCreate(const Error& e) {
  return Error{Op::kCreate, e.path, e.code, {}, {}};
}

// The site's root, for the run list; written once, when the site's folder is new.
Status WriteRootFile(int site, const std::string& real_root, const std::string& site_folder,
                     bool sync) {
  Result<platform::Fd> file = platform::CreateFileEntry(site, "root", 0600, site_folder);
  if (!file)
    return {};
  const Status w =
      platform::WriteAllTo(file.value().get(), EscapeField(real_root) + "\n", site_folder);
  if (sync)
    (void)platform::FlushData(file.value().get(), site_folder);
  if (!w)
    return AsCreate(w.error());
  return {};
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

Status RefuseStoreInsideServed(const std::string& store, const std::vector<std::string>& served,
                               const std::string& root) {
  // Asked before the store is made, so that a refused store leaves no folder in the site.
  Result<std::string> part = ExistingPartOf(store);
  if (!part)
    return {};
  return RefuseInsideServed(part.value(), served.empty() ? std::vector<std::string>{root} : served,
                            store);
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
  const std::vector<std::string> served =
      settings.served.empty() ? std::vector<std::string>{root} : settings.served;
  if (Status s = RefuseStoreInsideServed(settings.store, settings.served, root); !s)
    return s.error();
  Result<platform::Fd> store = OpenStore(settings.store);
  if (!store)
    return store.error();
  if (Result<std::string> real = platform::PathOfOpenFolder(store.value().get(), settings.store)) {
    if (Status s = RefuseInsideServed(real.value(), served, settings.store); !s)
      return s.error();
  }
  std::unique_ptr<Journal> j(new Journal());
  j->settings_ = settings;
  if (Status opened = j->OpenRun(store.value().get(), real_root.value()); !opened)
    return opened.error();
  j->Add(HeaderRecord{1});
  j->Add(RootRecord{real_root.value()});
  j->Add(CommandRecord{settings.command});
  j->Add(StartedRecord{Now()});
  if (const std::string token = platform::NewTemporaryToken(); !token.empty())
    j->Add(TempsRecord{token});
  // On disk before the run makes its first temporary file, so that undo finds the token of a
  // run killed at any point.
  if (Status w = j->WriteOut(true); !w)
    return w.error();
  return j;
}

// Makes the site's folder in the store (once) and the run's folder in it, and opens the run's
// journal file.
Status Journal::OpenRun(int store, const std::string& real_root) {
  const std::string site = SiteFolderName(real_root);
  site_folder_ = platform::Join(settings_.store, site);
  if (Status made = platform::MakeFolderEntry(store, site, 0700, site_folder_, true); !made)
    return made;
  Result<platform::Fd> site_dir = platform::OpenFolderEntry(store, site, site_folder_);
  if (!site_dir)
    return AsCreate(site_dir.error());
  const int site_fd = site_dir.value().get();
  if (Status w = WriteRootFile(site_fd, real_root, site_folder_, settings_.sync); !w)
    return w;
  const std::string run = NewRunName();
  folder_ = platform::Join(site_folder_, run);
  if (Status made = platform::MakeFolderEntry(site_fd, run, 0700, folder_); !made)
    return made;
  Result<platform::Fd> dir = platform::OpenFolderEntry(site_fd, run, folder_);
  if (settings_.sync) {
    (void)platform::FlushAll(site_fd, site_folder_);
    (void)platform::FlushAll(store, settings_.store);
  }
  if (!dir)
    return AsCreate(dir.error());
  dir_ = std::move(dir).value();
  const std::string records = platform::Join(folder_, "journal");
  Result<platform::Fd> file = platform::CreateFileEntry(dir_.get(), "journal", 0600, records, true);
  if (!file)
    return file.error();
  records_ = std::move(file).value();
  kept_.emplace(dir_.get(), folder_);
  kept_->NoteEntriesChanged();
  return {};
}

Journal::~Journal() {
  if (!finished_ && records_)
    (void)Finish();
}

void Journal::Add(const Record& record) {
  pending_ += Encode(record);
  pending_ += '\n';
}

Result<std::string> Journal::PathOf(const platform::Folder& folder, const std::string& name) {
  Result<std::string> path = platform::PathOfOpenFolder(folder.fd(), folder.path());
  if (!path)
    return path.error();
  return platform::Join(path.value(), name);
}

Result<std::string> Journal::PathOf(const platform::Place& at) {
  Result<FileStamp> folder = platform::StampOfOpenFile(at.folder->fd(), at.folder->path());
  if (!folder)
    return folder.error();
  const platform::FileId id = platform::IdOf(folder.value());
  auto it = folder_paths_.find(id);
  if (it == folder_paths_.end()) {
    Result<std::string> path = platform::PathOfOpenFolder(at.folder->fd(), at.folder->path());
    if (!path)
      return path.error();
    it = folder_paths_.emplace(id, path.value()).first;
  }
  return platform::Join(it->second, at.name);
}

Status Journal::Replacing(const platform::Place& at, FileStamp& old, const FileStamp& now) {
  std::lock_guard lock(mutex_);
  Result<std::string> path = PathOf(at);
  if (!path)
    return path.error();
  Result<std::int64_t> kept = kept_->Keep(at, old);
  if (!kept)
    return kept.error();
  if (kept.value() == kChanged)
    return {};  // the save finds the change and leaves the file as it is
  Add(ReplaceRecord{path.value(), kept.value(), VersionOf(now)});
  ++changes_;
  return {};
}

Status Journal::Creating(const platform::Place& at, const FileStamp& now) {
  std::lock_guard lock(mutex_);
  Result<std::string> path = PathOf(at);
  if (!path)
    return path.error();
  Add(CreateRecord{path.value(), VersionOf(now)});
  ++changes_;
  return {};
}

Result<std::optional<std::int64_t>> Journal::KeepPrevious(const platform::Place& backup) {
  Result<FileStamp> there = platform::EntryStamp(backup.folder->fd(), backup.name, backup.path);
  if (!there)
    return std::optional<std::int64_t>();
  const platform::FileKind kind = platform::KindOf(there.value());
  // A folder there makes the backup's own save fail: named as that save names it.
  if (kind == platform::FileKind::kFolder)
    return Error{Op::kCreate, backup.path, EISDIR, {}, {}};
  // A symbolic link there is replaced, never followed: the link itself is kept (linked, as
  // a link; a copy would have to follow it, and fails).
  if (kind != platform::FileKind::kFile && kind != platform::FileKind::kLink)
    return Error{Op::kCreate, backup.path, 0, platform::kNotARegularFile, {}};
  FileStamp was = there.value();
  Result<std::int64_t> kept = kept_->Keep(backup, was);
  if (!kept)
    return kept.error();
  if (kept.value() == kChanged)
    return Error{Op::kCreate, backup.path, 0, platform::kChangedMeanwhile, {}};
  return std::optional<std::int64_t>(kept.value());
}

Status Journal::BackingUp(const platform::Place& page, FileStamp& old,
                          const platform::Place& backup) {
  std::lock_guard lock(mutex_);
  Result<std::string> path = PathOf(backup);
  if (!path)
    return path.error();
  Result<std::int64_t> kept = kept_->Keep(page, old);
  if (!kept)
    return kept.error();
  if (kept.value() == kChanged)
    return {};  // the backup's save finds the change and leaves the file as it is
  Result<std::optional<std::int64_t>> previous = KeepPrevious(backup);
  if (!previous)
    return previous.error();
  Add(BackupRecord{path.value(), kept.value(), previous.value()});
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
  Result<std::int64_t> kept = kept_->Keep(at, stamp);
  if (!kept)
    return kept.error();
  if (kept.value() == kChanged)
    return {};  // the removal finds another file there and leaves it
  Add(RemoveRecord{path.value(), kept.value(), static_cast<std::uint32_t>(was.mode & 07777),
                   static_cast<std::uint32_t>(was.uid), static_cast<std::uint32_t>(was.gid)});
  ++changes_;
  return {};
}

Status Journal::Renaming(const platform::Folder& folder, const std::string& from,
                         const std::string& to) {
  std::lock_guard lock(mutex_);
  Result<std::string> path = PathOf(folder, from);
  if (!path)
    return path.error();
  Add(RenameRecord{path.value(), platform::Join(platform::FolderOf(path.value()), to)});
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
  Add(RelinkRecord{path.value(), old_text, new_text});
  ++changes_;
  return {};
}

Status Journal::WriteOut(bool sync) {
  const std::string records = platform::Join(folder_, "journal");
  // A short write (a full disk) is taken up where it stopped the next time: the journal holds
  // each record once, the one cut short finished by the next write.
  size_t written = 0;
  const Status w = platform::WriteAllTo(records_.get(), pending_, records, &written);
  pending_.erase(0, written);
  if (!w)
    return WriteError(records, w.error().code);
  if (!settings_.sync)
    return kept_->FlushCopies(false);
  if (!sync)
    return {};
  if (Status copies = kept_->FlushCopies(true); !copies)
    return copies;
  if (Status s = platform::FlushData(records_.get(), records); !s)
    return WriteError(records, s.error().code);
  if (kept_->entries_changed()) {
    if (Status s = platform::FlushAll(dir_.get(), folder_); !s)
      return WriteError(folder_, s.error().code);
  }
  kept_->EntriesFlushed();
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
    records_.Reset();
    return RemoveRun(folder_);
  }
  Add(FinishedRecord{Now()});
  if (Status s = WriteOut(true); !s)
    return s;
  PruneRuns(RunsIn(site_folder_), settings_.keep, 0);
  return {};
}

}  // namespace journal
