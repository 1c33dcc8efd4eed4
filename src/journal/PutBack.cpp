#include "journal/PutBack.h"

#include <cerrno>

#include "platform/Entries.h"
#include "platform/OpenFiles.h"
#include "platform/PathText.h"
#include "platform/TempFiles.h"

namespace journal {

using platform::Error;
using platform::FileStamp;
using platform::Op;
using platform::Place;
using platform::Result;
using platform::Status;

Result<Place> Reach::PlaceOf(const std::string& path) {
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

void Reach::WroteIn(const Place& p) {
  for (const auto& f : written_)
    if (f == p.folder)
      return;
  written_.push_back(p.folder);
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
  const int slot = platform::AddPendingTemp(at.folder->fd(), temp);
  const bool linked =
      slot >= 0 && platform::LinkEntry(run.fd(), KeptName(k), at.folder->fd(), temp, at.path);
  platform::EndCreatingTemp();
  if (!linked && slot >= 0)
    platform::DropPendingTemp(slot);
  return linked ? slot : -1;
}

}  // namespace

bool LinkKeptOver(const std::string& run_folder, std::int64_t k, const Place& at,
                  const FileStamp& now) {
  Result<std::string> temp = platform::UniqueSibling(at.name, "quillbrook");
  if (!temp)
    return false;
  const std::string temp_name = platform::NameOf(temp.value());
  // The kept file's bytes are on disk already (it was the file before the run); the new
  // entries reach the disk with their folder, flushed once at the end.
  int slot = -1;
  if (Result<platform::Folder> run = platform::OpenFolderFollowingLinks(run_folder))
    slot = LinkKeptAsTemp(run.value(), k, at, temp_name);
  if (slot < 0)
    return false;
  const int dir = at.folder->fd();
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
Status CopyKeptBack(const std::string& kept, const RemoveRecord& removed, const Place& at,
                    bool sync) {
  Result<std::string> bytes = platform::ReadFileBytes(kept);
  if (!bytes)
    return bytes.error();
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

Status LinkKeptBack(const std::string& run_folder, const RemoveRecord& removed, const Place& at,
                    bool sync) {
  Result<platform::Folder> run = platform::OpenFolderFollowingLinks(run_folder);
  if (!run)
    return run.error();
  const Status linked = platform::LinkEntry(run.value().fd(), KeptName(removed.kept),
                                            at.folder->fd(), at.name, at.path);
  if (linked)
    return {};
  if (linked.error().code != EXDEV)
    return linked.error();
  return CopyKeptBack(KeptPath(run_folder, removed.kept), removed, at, sync);
}

}  // namespace journal
