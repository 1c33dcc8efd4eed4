// Folders: one held open by its descriptor, the ways to open one, and the names a folder holds.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Fd.h"
#include "platform/Result.h"

namespace platform {

// A folder held open. What is done inside it by name stays inside it, even if a folder on its
// path is swapped for a symbolic link meanwhile, and a folder moved later is not followed.
class Folder {
 public:
  // Whether a file created in the folder may inherit an ACL from the folder's default ACL;
  // kUnknown until the folder is asked.
  enum class DefaultAcl : std::uint8_t { kNone, kMaybe, kUnknown };

  Folder() = default;
  // Takes over the open descriptor `fd` of the folder at `path`, which it closes.
  Folder(int fd, std::string path, bool readable = true,
         DefaultAcl default_acl = DefaultAcl::kUnknown)
      : fd_(fd), path_(std::move(path)), readable_(readable), default_acl_(default_acl) {}
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // Opened for reading, so that it can be listed and flushed; false for a folder opened only to
  // work in by name (see OpenFolderToSaveIn).
  bool readable() const { return readable_; }
  // Asked of the folder at the first call (one call, whichever thread makes it), unless given.
  DefaultAcl default_acl() const;

  // Whether a copy (a backup) was put in place in the folder since the folder was last flushed
  // for one: noted by the save that puts the copy there, taken by the save that flushes the
  // folder before it replaces a file (SafeSave.h), so that a batch of saves in one folder
  // flushes it once.
  void NoteCopyUnflushed() const { copy_unflushed_.store(true); }
  bool TakeCopyUnflushed() const { return copy_unflushed_.exchange(false); }

 private:
  Fd fd_;
  std::string path_;
  bool readable_ = true;
  mutable std::atomic<DefaultAcl> default_acl_{DefaultAcl::kUnknown};
  mutable std::atomic<bool> copy_unflushed_{false};
};

// Opens a folder the user named ("" for the current one): symbolic links on its path, the
// last name included, are followed. Fails with Op::kOpen.
Result<Folder> OpenFolderFollowingLinks(const std::string& path);

// Opens the folder `relative` below `top` one name at a time, following no symbolic link:
// a link anywhere on the way fails with ELOOP or ENOTDIR; a name that is "", "." or "..", or
// holds a NUL byte, fails with EINVAL. An empty `relative` is `top`.
Result<Folder> OpenFolderBelow(const Folder& top, const std::string& relative);

// Opens the folder new files are saved in, as OpenFolderFollowingLinks does; a folder we may
// write in but not list (mode 0300) is opened only to work in by name (not readable(), so not
// flushed). The folder's default ACL is asked once here. Fails with Op::kOpen.
Result<Folder> OpenFolderToSaveIn(const std::string& path);

// One name in a folder.
struct FolderEntry {
  std::string name;
  // The entry's own type (a symbolic link not followed) as st_mode bits (S_IFREG, S_IFDIR,
  // S_IFLNK...), as the listing tells it; 0 where the file system does not tell.
  mode_t type = 0;
};

// The names a folder held when it was read ("." and ".." left out), in byte order, with an
// index by their ASCII lowercase form. Never changes once read: safe to read from several
// threads.
class FolderListing {
 public:
  FolderListing() = default;
  explicit FolderListing(std::vector<FolderEntry> entries);

  const std::vector<FolderEntry>& entries() const { return entries_; }
  // The position in entries() of the name `name` exactly, if the folder holds it.
  std::optional<size_t> IndexOf(std::string_view name) const;
  // The positions in entries() of the names whose ASCII lowercase form is `lowered`, in byte
  // order of name; empty when there are none.
  const std::vector<size_t>& Folded(const std::string& lowered) const;
  // The names whose ASCII lowercase form is `lowered`, in byte order.
  std::vector<std::string> NamesMatching(const std::string& lowered) const;
  // Every lowercase form with the positions of its names, as Folded gives them.
  const std::unordered_map<std::string, std::vector<size_t>>& folded() const { return folded_; }

 private:
  std::vector<FolderEntry> entries_;
  std::unordered_map<std::string, std::vector<size_t>> folded_;
};

// Reads the names of the open folder from its start. Fails with Op::kOpen naming its path.
Result<FolderListing> ListFolder(const Folder& folder);

// Reads the names of the folder at `path` ("" for the current one), following symbolic links
// on the path. Fails with Op::kOpen.
Result<FolderListing> ListFolderAt(const std::string& path);

}  // namespace platform
