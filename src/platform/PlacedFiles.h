// Files reached by their place (Place.h) beyond a plain read: a file opened once and checked on
// the open file, what sits at a name now, and a name removed only while it holds the file that
// was read. None of them follows a symbolic link at the name.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/Fd.h"
#include "platform/Place.h"
#include "platform/ReadFile.h"
#include "platform/Result.h"

namespace platform {

// A regular file held open, with its status as taken from the open file.
class OpenedFile {
 public:
  // Takes over the open descriptor `fd`.
  OpenedFile(int fd, const struct stat& status) : fd_(fd), status_(status) {}

  const struct stat& status() const { return status_; }

  // Reads the file whole, as ReadPlaced reads, and closes it; `stamp` is taken from the open
  // file. Fails naming `path`.
  Status ReadWhole(const std::string& path, std::string& bytes, FileStamp* stamp = nullptr) &&;

 private:
  Fd fd_;
  struct stat status_ {};
};

// The reasons given where a regular file was to be reached by its place.
inline constexpr const char* kLinkNotFollowed = "it is a symbolic link, which is not followed here";
inline constexpr const char* kNotARegularFile = "Not a regular file";

// Opens the file at `place` for reading, once, following no link at its name, and checks on
// the open file that it is a regular file. A name that holds anything else is not opened at
// all (opening a device or a FIFO may have effects of its own). Fails with Op::kOpen naming
// place.path: code ELOOP (why: kLinkNotFollowed) for a link, EISDIR for a folder, code 0 and
// why kNotARegularFile for anything else, or the system's errno (ENOENT for a free name).
Result<OpenedFile> OpenPlacedRegularFile(const Place& place);

// The stamp of the regular file at the place's name now, no link followed; nothing when the
// name is free. Anything else there fails as OpenPlacedRegularFile fails.
Result<std::optional<FileStamp>> RegularFileAtPlace(const Place& place);

// Removes the name at `place` if it still holds the file `file` (the same device and inode),
// no link followed. Fails with Op::kRemove naming place.path: ENOENT when the name is free,
// and why kNoLongerThatFile when another file sits there now (which is left as it is).
Status RemovePlacedIfStill(const Place& place, const FileStamp& file);

inline constexpr const char* kNoLongerThatFile =
    "another file has taken its name since it was read; that file is left as it is";

}  // namespace platform
