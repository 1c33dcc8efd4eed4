// Reading a page whole.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

#include "platform/Result.h"

namespace platform {

// What identifies a file and the version of it that was read: a save compares it with the
// file just before it replaces the file, so that another program's change is never lost.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  nlink_t links = 0;

  bool SameFileAs(const FileStamp& other) const { return dev == other.dev && ino == other.ino; }
  bool SameVersionAs(const FileStamp& other) const;
};

FileStamp StampOf(const struct stat& st);

// Reads the whole file, following a symbolic link. Anything that is not a regular file (a
// folder, a FIFO, a device) is refused at once, without blocking, and so is a file too large
// to hold in memory. Fails with Op::kOpen. `stamp`, when given, receives the file's identity
// as it was read.
Result<std::string> ReadFileBytes(const std::string& path, FileStamp* stamp = nullptr);

// The same, into `bytes`, whose buffer is reused: a caller that reads page after page into one
// string pays for zeroing only where a page is larger than any before it.
Status ReadFileInto(const std::string& path, std::string& bytes, FileStamp* stamp = nullptr);

// Why bytes are not a text page ("" when they are): a page is a byte string of lines, which
// a UTF-16 or UTF-32 text or a binary file (it holds a NUL byte) is not.
std::string_view NotTextReason(std::string_view bytes);

}  // namespace platform
