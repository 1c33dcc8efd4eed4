// Files held open by their descriptor: writing all of some bytes, flushing, giving an owner and
// mode; and a file opened by its place to be copied, with its status as it was when opened.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/Fd.h"
#include "platform/Place.h"
#include "platform/ReadFile.h"
#include "platform/Result.h"

namespace platform {

// The status of the file held open. Fails with Op::kOpen naming `shown`.
Result<FileStamp> StampOfOpenFile(int fd, const std::string& shown);

// Writes all of `bytes` to the file, however many writes it takes. Fails with Op::kWrite
// naming `shown`; `written`, when given, is how many bytes went in, on failure too.
Status WriteAllTo(int fd, std::string_view bytes, const std::string& shown,
                  size_t* written = nullptr);

// Opens the file `name` in the folder open as `dir` for reading and writing, made with `mode`
// when missing; a symbolic link at the name is not followed (ELOOP). Fails with Op::kOpen
// naming `shown`.
Result<Fd> OpenOrMakeFileEntry(int dir, const std::string& name, mode_t mode,
                               const std::string& shown);

// Takes the open file's lock (flock, exclusive), which the kernel lets go when the last
// descriptor of it closes, the process's death included. Without `wait`, a lock held elsewhere
// fails at once with EWOULDBLOCK. Fails with Op::kOpen naming `shown`.
Status LockOpenFile(int fd, bool wait, const std::string& shown);

// The open file's bytes from its start, up to `most` of them. Fails with Op::kOpen naming
// `shown`.
Result<std::string> ReadOpenFile(int fd, size_t most, const std::string& shown);

// Makes `bytes` the whole of the open file. Fails with Op::kWrite naming `shown`.
Status RewriteOpenFile(int fd, std::string_view bytes, const std::string& shown);

// Puts the file's bytes on disk (fdatasync). Fails with Op::kWrite naming `shown`.
Status FlushData(int fd, const std::string& shown);

// Puts the file's bytes and status on disk, or a folder's entries (fsync). Fails with
// Op::kWrite naming `shown`.
Status FlushAll(int fd, const std::string& shown);

// Gives the file the owner, group and mode. Fails with Op::kWrite naming `shown`.
Status SetOwnerAndMode(int fd, uid_t uid, gid_t gid, mode_t mode, const std::string& shown);

// A file opened for reading by its place to be copied, with its status taken from the open
// file at once: the copy is given that status, its times as they were before the copy read
// the file.
class FileToCopy {
 public:
  // Opens the file at `at`, following no symbolic link at its name. Fails with Op::kOpen and
  // the reason when it cannot be opened or asked (a link, nothing at the name now, no
  // descriptor left).
  static Result<FileToCopy> Open(const Place& at);

  FileStamp stamp() const { return StampOf(status_); }

  // Copies the rest of the file's bytes to `to`. Fails with Op::kWrite naming `shown`, for a
  // failed read as for a failed write.
  Status CopyBytesTo(int to, const std::string& shown);

  // Gives `to` the owner, group, mode, ACL, attributes (of the file at `from`, a path that
  // reaches this one) and access and modification times of this file, as far as this process
  // may; what the file system cannot hold is left out. Fails naming `shown`.
  Status GiveStatusTo(int to, const std::string& from, const std::string& shown) const;

 private:
  FileToCopy(Fd fd, const struct stat& status) : fd_(std::move(fd)), status_(status) {}
  Fd fd_;
  struct stat status_ {};
};

}  // namespace platform
