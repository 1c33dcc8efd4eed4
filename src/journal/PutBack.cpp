/*
 * Turns recorded paths into open folders and puts a run's kept files back through them, by hard
 * link where that works and by copy across file systems. A Reach is opened on the run's root
 * first; PlaceOf then gives the open folder and name that the linking and copying functions work
 * on. It keeps a small cache of open folders and, apart from it, the identity of each folder
 * reached below the root, so that one swapped for another is refused. Its user reports writes with
 * WroteIn and renames with Renamed, and SyncWritten flushes what is still held.
 */
#include "journal/PutBack.h"

#include <cerrno>
#include <iterator>

#include "platform/Entries.h"
#include "platform/OpenFiles.h"
#include "platform/PathText.h"
#include "platform/PlacedFiles.h"
#include "platform/SafeSave.h"
#include "platform/StoreFiles.h"
#include "platform/TempFiles.h"

namespace journal {

using platform::Error;
using platform::FileStamp;
using platform::Op;
using platform::Place;
using platform::Result;
using platform::Status;

Status Reach::Open(const std::string& root) {
  root_ = root;
  Result<platform::Folder> top = platform::OpenFolderFollowingLinks("/");
  if (!top)
    return top.error();
  // The rest goes down from `/` without its leading slash: `/srv/site` is opened as `srv/site`,
  // and the root `/` itself as an empty name.
  Result<platform::Folder> opened =
      platform::OpenFolderBelow(top.value(), root.size() > 1 ? root.substr(1) : std::string());
  if (!opened) {
    Error e = opened.error();
    e.path = root;
    return e;
  }
  root_folder_ = std::make_shared<const platform::Folder>(std::move(opened).value());
  return {};
}

// Just lengths are compared, so `folder` must already be known to lie at or below the root. With
// root `/srv/site`, `/srv/site/a` gives `a`; the root itself gives an empty string.
std::string Reach::Relative(const std::string& folder) const {
  if (folder.size() <= root_.size())
    return {};
  return folder.substr(root_ == "/" ? 1 : root_.size() + 1);
}

// The flush has to come before the erase, which forgets that the folder was written in and may
// close it. `it` is invalid afterwards.
void Reach::LetGo(std::map<std::string, Held>::iterator it) {
  if (it->second.written && sync_)
    platform::SyncFolder(*it->second.folder);
  held_.erase(it);
}

void Reach::LetGoOne() {
  auto oldest = held_.begin();
  for (auto it = held_.begin(); it != held_.end(); ++it)
    if (it->second.used < oldest->second.used)
      oldest = it;
  LetGo(oldest);
}

Result<Place> Reach::PlaceOf(const std::string& path) {
  if (!root_folder_)
    return Error{Op::kOpen, path, 0, "the run's root is not open", {}};
  const std::string relative = Relative(platform::FolderOf(path));
  if (relative.empty())
    return Place{root_folder_, platform::NameOf(path), path};
  auto it = held_.find(relative);
  if (it == held_.end()) {
    Result<platform::Folder> opened = platform::OpenFolderBelow(*root_folder_, relative);
    if (!opened) {
      Error e = opened.error();
      e.path = path;
      return e;
    }
    Result<platform::FileStamp> st =
        platform::StampOfOpenFile(opened.value().fd(), platform::FolderOf(path));
    if (!st)
      return st.error();
    const platform::FileId id = platform::IdOf(st.value());
    // `known_` outlives the held folder: one let go and opened again by name must still have the
    // identity it had at first, or the undo would write into another folder.
    if (auto known = known_.find(relative); known == known_.end())
      known_.emplace(relative, id);
    else if (known->second != id)
      return Error{Op::kOpen,
                   platform::FolderOf(path),
                   0,
                   "another folder has taken its name during the undo",
                   {}};
    if (held_.size() >= kHeld)
      LetGoOne();
    it = held_
             .emplace(relative,
                      Held{std::make_shared<const platform::Folder>(std::move(opened).value()),
                           false, 0})
             .first;
  }
  it->second.used = ++clock_;
  return Place{it->second.folder, platform::NameOf(path), path};
}

// Folders are matched by pointer, so the mark reaches just a folder still held: call this for a
// Place before enough other PlaceOf calls can let its folder go.
void Reach::WroteIn(const Place& p) {
  if (p.folder == root_folder_) {
    root_written_ = true;
    return;
  }
  for (auto& [relative, held] : held_)
    if (held.folder == p.folder)
      held.written = true;
}

void Reach::Renamed(const std::string& from, const std::string& to) {
  const std::string old_name = Relative(from), new_name = Relative(to);
  auto below = [](const std::string& key, const std::string& name) {
    // The character after the prefix must be a slash: `a/b` is below `a`, `ab` is not.
    return key == name ||
           (key.size() > name.size() && key.starts_with(name) && key[name.size()] == '/');
  };
  for (auto it = held_.begin(); it != held_.end();) {
    auto next = std::next(it);
    if (below(it->first, old_name) || below(it->first, new_name))
      LetGo(it);
    it = next;
  }
  // Identities move with their folder: after `a` becomes `b`, `a/x` is known as `b/x`. They are
  // gathered apart, since put straight into `known_` the new `b/x` would be met later in this loop
  // and erased as a stale entry of the new name.
  std::map<std::string, platform::FileId> moved;
  for (auto it = known_.begin(); it != known_.end();) {
    if (below(it->first, old_name)) {
      moved.emplace(new_name + it->first.substr(old_name.size()), it->second);
      it = known_.erase(it);
    } else if (below(it->first, new_name)) {
      it = known_.erase(it);
    } else {
      ++it;
    }
  }
  known_.merge(moved);
}

void Reach::SyncWritten() {
  if (!sync_)
    return;
  if (root_written_ && root_folder_)
    platform::SyncFolder(*root_folder_);
  root_written_ = false;
  for (auto& [relative, held] : held_) {
    if (held.written)
      platform::SyncFolder(*held.folder);
    held.written = false;
  }
}

std::string KeptName(std::int64_t k) {
  return std::string("k").append(std::to_string(k));
}

std::string KeptPath(const std::string& run_folder, std::int64_t k) {
  return platform::Join(run_folder, KeptName(k));
}

namespace {

// Links the kept file K beside the file at `at` under the temporary name `temp`, which a
// signal on the way removes: the slot of the pending temporary file, or -1 when no link was
// made (the slot, if any, then dropped).
int LinkKeptAsTemp(const platform::Folder& run, std::int64_t k, const Place& at,
                   const std::string& temp) {
  if (!platform::BeginCreatingTemp())
    return -1;
  // The name is listed as pending before the link exists, so that there is no moment when the link
  // is there and not listed.
  const int slot = platform::AddPendingTemp(at.folder->fd(), temp);
  const bool linked =
      slot >= 0 && platform::LinkEntry(run.fd(), KeptName(k), at.folder->fd(), temp, at.path);
  platform::EndCreatingTemp();
  if (!linked && slot >= 0)
    platform::DropPendingTemp(slot);
  return linked ? slot : -1;
}

}  // namespace

Result<FileStamp> KeptStamp(const platform::Folder& run, std::int64_t k, bool link_allowed) {
  const std::string shown = KeptPath(run.path(), k);
  Result<FileStamp> st = platform::EntryStamp(run.fd(), KeptName(k), shown);
  if (!st)
    return st.error();
  const platform::FileKind kind = platform::KindOf(st.value());
  if (kind == platform::FileKind::kLink && link_allowed)
    return st;
  if (kind == platform::FileKind::kLink)
    return Error{Op::kOpen, shown, ELOOP, platform::kLinkNotFollowed, {}};
  if (kind != platform::FileKind::kFile)
    return Error{Op::kOpen, shown, 0, platform::kNotARegularFile, {}};
  return st;
}

Result<std::string> ReadKept(const std::shared_ptr<const platform::Folder>& run, std::int64_t k,
                             bool to_write) {
  const Place kept{run, KeptName(k), KeptPath(run->path(), k)};
  // The link count checked below comes from the opened file and not from its name, so it belongs
  // to the very file whose bytes are read.
  Result<platform::OpenedFile> file = platform::OpenPlacedRegularFile(kept);
  if (!file)
    return file.error();
  // A kept file is the old file itself or a copy of it, with no other name until undo links
  // it back; one with other names now could be any file of the system.
  if (to_write && file.value().status().st_nlink != 1)
    return Error{Op::kOpen, kept.path, 0, platform::kOtherNames, {}};
  std::string bytes;
  if (Status read = std::move(file).value().ReadWhole(kept.path, bytes); !read)
    return read.error();
  return bytes;
}

Result<FileStamp> DropStrayLinks(const platform::Folder& run, std::int64_t k, const Place& at) {
  Result<FileStamp> kept = KeptStamp(run, k);
  if (!kept || kept.value().links == 1)
    return kept;
  Result<platform::FolderListing> listing = platform::ListFolder(*at.folder);
  if (!listing)
    return kept;
  for (const platform::FolderEntry& e : listing.value().entries()) {
    if (!platform::IsTemporaryName(e.name))
      continue;
    const std::string shown = platform::Join(platform::FolderOf(at.path), e.name);
    // A temporary name is not enough: the entry must be the same file as K, so that another save's
    // temporary file stays.
    if (Result<FileStamp> st = platform::EntryStamp(at.folder->fd(), e.name, shown);
        st && st.value().SameFileAs(kept.value()))
      (void)platform::RemoveEntry(at.folder->fd(), e.name, shown);
  }
  // Stamped again, since each removal lowers the link count: one stray takes it from 2 to 1, which
  // LinkKeptOver and LinkKeptBack need.
  return KeptStamp(run, k);
}

bool LinkKeptOver(const platform::Folder& run, std::int64_t k, const Place& at,
                  const FileStamp& now, bool link_allowed) {
  // A kept file with other names would share its inode with them in the site.
  if (Result<FileStamp> kept = KeptStamp(run, k, link_allowed); !kept || kept.value().links != 1)
    return false;
  Result<std::string> temp = platform::UniqueSibling(at.name, "quillbrook");
  if (!temp)
    return false;
  const std::string temp_name = platform::NameOf(temp.value());
  // The kept file's bytes are on disk already (it was the file before the run); the new
  // entries reach the disk with their folder, flushed once at the end.
  const int slot = LinkKeptAsTemp(run, k, at, temp_name);
  if (slot < 0)
    return false;
  const int dir = at.folder->fd();
  // Checked right before the rename, which replaces whatever sits there: a file that is no longer
  // `now` is left alone and the temporary link is removed.
  Result<FileStamp> there = platform::EntryStamp(dir, at.name, at.path);
  const bool renamed = there && there.value().SameFileAs(now) &&
                       platform::RenameEntryOver(dir, temp_name, at.name, at.path);
  if (!renamed)
    (void)platform::RemoveEntry(dir, temp_name, at.path);
  platform::DropPendingTemp(slot);
  return renamed;
}

namespace {

// Writes a copy of the kept file at the free name `at`, with the owner, group and mode the
// record names; removed again if any of it fails.
Status CopyKeptBack(const std::shared_ptr<const platform::Folder>& run, const RemoveRecord& removed,
                    const Place& at, bool sync) {
  Result<std::string> bytes = ReadKept(run, removed.kept, true);
  if (!bytes)
    return bytes.error();
  // Made with mode 0600, so that the bytes are not open to other users before the owner and mode
  // are set. A failure here returns without the removal below, which would otherwise delete a file
  // already at the name.
  Result<platform::Fd> fd = platform::CreateFileEntry(at.folder->fd(), at.name, 0600, at.path);
  if (!fd)
    return fd.error();
  const int out = fd.value().get();
  Status written = platform::WriteAllTo(out, bytes.value(), at.path);
  if (written)
    written = platform::SetOwnerAndMode(out, static_cast<uid_t>(removed.uid),
                                        static_cast<gid_t>(removed.gid),
                                        static_cast<mode_t>(removed.mode), at.path);
  if (written && sync)
    written = platform::FlushAll(out, at.path);
  if (written)
    return {};
  fd.value().Reset();
  (void)platform::RemoveEntry(at.folder->fd(), at.name, at.path);
  return Error{Op::kWrite, at.path, written.error().code, {}, {}};
}

}  // namespace

Status LinkKeptBack(const std::shared_ptr<const platform::Folder>& run, const RemoveRecord& removed,
                    const Place& at, bool sync) {
  Result<FileStamp> kept = KeptStamp(*run, removed.kept);
  if (!kept)
    return kept.error();
  // Linking needs a kept file with a single name. Two cases go on to the copy: a link refused with
  // EXDEV, since hard links cannot cross file systems, and a kept file with other names, which
  // ReadKept then refuses with its own error. Any other failure to link is returned as it is, such
  // as a name already taken.
  if (kept.value().links == 1) {
    const Status linked =
        platform::LinkEntry(run->fd(), KeptName(removed.kept), at.folder->fd(), at.name, at.path);
    if (linked)
      return {};
    if (linked.error().code != EXDEV)
      return linked.error();
  }
  return CopyKeptBack(run, removed, at, sync);
}

}  // namespace journal
