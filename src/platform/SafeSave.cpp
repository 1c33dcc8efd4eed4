#include "platform/SafeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/Attributes.h"
#include "platform/Fd.h"
#include "platform/PathText.h"
#include "platform/TempFiles.h"

namespace platform {

namespace {

Error CreateError(const std::string& path, int code) {
  return ErrorOf(Op::kCreate, path, code);
}

Error ChangedError(const std::string& path) {
  return Error{Op::kCreate, path, 0, kChangedMeanwhile, {}};
}

Error WriteError(int code) {
  return ErrorOf(Op::kWrite, {}, code);
}

// Where a save must write: the final target of a symbolic link, or the path itself.
// `old` receives the path's own status when it is no link, which saves asking again.
Result<std::string> SaveTarget(const std::string& path, struct stat& old, bool& have_old) {
  struct stat st;
  have_old = false;
  if (::lstat(path.c_str(), &st) != 0)
    return path;
  if (!S_ISLNK(st.st_mode)) {
    old = st;
    have_old = true;
    return path;
  }
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real)
    return CreateError(path, errno);
  return std::string(real.get());
}

Status WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return WriteError(errno);
    }
    if (n == 0)
      return WriteError(ENOSPC);
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

void SyncFolder(const std::string& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0)
    ::fsync(dir.fd);
}

// Whether the file at `target` is still the version that was read: another program may have
// saved, appended to, moved or removed it while we were writing.
bool StillAsRead(const std::string& target, const FileStamp& read_as) {
  struct stat now;
  if (::lstat(target.c_str(), &now) != 0)
    return false;
  return StampOf(now).SameVersionAs(read_as);
}

struct SaveJob {
  const std::string& path;    // as given, for messages
  const std::string& target;  // the file replaced
  const std::string& temp;
  const struct stat* old;  // null: a new file
  const SaveOptions& options;
  const std::string& model;  // the file whose access rights the new file takes
};

Result<SaveNotes> CommitTemp(Fd& out, const SaveJob& job, std::string_view bytes);

// The mode a temporary file is created with. For a new file, 0600 (the create mode is set once
// the bytes are in). In place of a file, the file's owner bits, and for group and others only
// what the owner, the group and others all had: the new file's group may not be the old
// file's yet, and its owner may be us rather than the old file's, so no one can read it who
// could not read the old file. Most pages (0644, 0755, 0600) so need no fchmod afterwards.
mode_t TempMode(const struct stat* old) {
  if (old == nullptr)
    return 0600;
  const mode_t owner = (old->st_mode >> 6) & 7, group = (old->st_mode >> 3) & 7;
  const mode_t all = owner & group & old->st_mode & 7;
  return (owner << 6) | (all << 3) | all;
}

// Writes `bytes` to a temporary file beside the target and puts it in place.
Result<SaveNotes> SaveThroughTemp(const SaveJob& job, std::string_view bytes) {
  SetPendingTemp(job.temp);
  Fd out(::open(job.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                TempMode(job.old)));
  if (out.fd < 0) {
    int err = errno;
    ClearPendingTemp();
    return CreateError(job.path, err);
  }
  Result<SaveNotes> done = CommitTemp(out, job, bytes);
  if (!done)
    ::unlink(job.temp.c_str());
  ClearPendingTemp();
  if (done && job.options.sync)
    SyncFolder(FolderOf(job.target));
  return done;
}

// Fills the temporary file and puts it in place of the target.
Result<SaveNotes> CommitTemp(Fd& out, const SaveJob& job, std::string_view bytes) {
  if (Status s = WriteAll(out.fd, bytes); !s)
    return s.error();
  if (job.options.sync && ::fsync(out.fd) != 0)
    return WriteError(errno);
  SaveNotes notes;
  struct stat st;
  if (::fstat(out.fd, &st) != 0)
    return WriteError(errno);
  notes.saved_as = StampOf(st);
  Status attributes =
      job.old != nullptr ? CopyAttributes(out.fd, st, *job.old, job.model, notes.attributes_dropped)
                         : SetCreateMode(out.fd, notes.attributes_dropped);
  if (!attributes)
    return attributes.error();
  if (::close(out.release()) != 0)
    return WriteError(errno);
  if (job.options.read_as != nullptr && !StillAsRead(job.target, *job.options.read_as))
    return ChangedError(job.path);
  if (::rename(job.temp.c_str(), job.target.c_str()) != 0)
    return CreateError(job.path, errno);
  return notes;
}

// What the new file is modelled on when it is a copy of another file: that file, by status
// and path. A folder at the copy's name is refused; anything else there is replaced.
Status CopyModel(const std::string& path, const std::string& copy_of, struct stat& model) {
  struct stat at;
  if (::lstat(path.c_str(), &at) == 0 && S_ISDIR(at.st_mode))
    return CreateError(path, EISDIR);
  if (::stat(copy_of.c_str(), &model) != 0)
    return ErrorOf(Op::kOpen, copy_of, errno);
  return {};
}

Result<SaveNotes> WriteCopySafely(const std::string& path, std::string_view bytes,
                                  const SaveOptions& options) {
  struct stat model;
  if (Status s = CopyModel(path, *options.copy_of, model); !s)
    return s.error();
  const std::string temp = UniqueSibling(path, "quillbrook");
  return SaveThroughTemp({path, path, temp, &model, options, *options.copy_of}, bytes);
}

}  // namespace

Result<SaveNotes> WriteFileSafely(const std::string& path, std::string_view bytes,
                                  const SaveOptions& options) {
  if (options.copy_of != nullptr)
    return WriteCopySafely(path, bytes, options);
  struct stat old;
  bool existed = false;
  Result<std::string> target = SaveTarget(path, old, existed);
  if (!target)
    return target.error();
  if (!existed)
    existed = ::stat(target.value().c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode))
    return CreateError(path, EISDIR);
  if (existed && !S_ISREG(old.st_mode))
    return Error{Op::kCreate, path, 0, "Not a regular file", {}};
  if (!existed && errno != ENOENT)
    return CreateError(path, errno);
  // A page that was read and is gone now was moved or removed by someone else: it is not
  // recreated (with the umask's mode, which could make a secret page readable).
  if (!existed && options.read_as != nullptr)
    return ChangedError(path);

  const std::string temp = UniqueSibling(target.value(), "quillbrook");
  return SaveThroughTemp(
      {path, target.value(), temp, existed ? &old : nullptr, options, target.value()}, bytes);
}

}  // namespace platform
