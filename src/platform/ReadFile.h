// Reading a page whole.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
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
  // The owner, group and mode as read: a save in place of the file gives them to the new file
  // without asking again (a change to any of them changes ctime, which the save compares).
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  // Set by the read alone: the path read named the file itself, no symbolic link, so that a
  // save need not ask the path again where it leads. A stamp made any other way leaves it off.
  bool named_directly = false;
  // Set by a read that asked (ReadPlaced): the file had no extended attributes, and so no ACL,
  // once its status was taken. A save in its place then gives the new file none without
  // asking again: adding one changes ctime, which the save compares before it renames.
  bool no_extended_attributes = false;

  // What two stamps of one version of a file agree on, beyond the file's identity, its size and
  // its modification time (which the writing of its bytes sets).
  enum class Agreeing : std::uint8_t {
    kContent,     // nothing more: the bytes as written, as a record of them gives the stamp
    kAndAccess,   // and the owner, group and mode: the file as saved, whatever links to it and
                  // renames of it have done to its change time since
    kEverything,  // and the change time: nothing at all was done to the file since (no write,
                  // link, rename, change of mode, owner or attributes)
  };

  bool SameFileAs(const FileStamp& other) const { return dev == other.dev && ino == other.ino; }
  // Whether `other` is a stamp of this same version of the file.
  bool SameVersionAs(const FileStamp& other, Agreeing on = Agreeing::kEverything) const;
};

FileStamp StampOf(const struct stat& st);

// How much of a file a read takes: all of it, or, for a reader that wants text pages only,
// no more than its first block (text::kFirstBlock) when that shows a binary file
// (text::FormOf), so that an image or a sparse file of gigabytes named .htm costs a block.
// Such a read succeeds with that block alone in `bytes`; the reader tells it from a page by
// the same test (text::NotTextReason), which the block fails as the whole file would.
enum class Reading : std::uint8_t { kWhole, kTextOnly };

// Reads the whole file, following a symbolic link. Anything that is not a regular file (a
// folder, a FIFO, a device) is refused at once, without blocking, and so is a file too large
// to hold in memory: larger than the memory the process may still take, or one whose buffer
// cannot be had. Fails with Op::kOpen. `stamp`, when given, receives the file's identity
// as it was read.
Result<std::string> ReadFileBytes(const std::string& path, FileStamp* stamp = nullptr,
                                  Reading reading = Reading::kWhole);

// The same, into `bytes`, whose buffer is reused: a caller that reads page after page into one
// string pays for zeroing only where a page is larger than any before it.
Status ReadFileInto(const std::string& path, std::string& bytes, FileStamp* stamp = nullptr,
                    Reading reading = Reading::kWhole);

// The two halves of ReadFileInto, for a caller that opens the file its own way (the
// case-insensitive read, CasePaths.h). OpenForReading opens `path` as ReadFileInto does and
// returns the descriptor, or -1 with errno set; `named_directly` tells whether the path's last
// name was the file itself rather than a symbolic link. ReadOpened takes over the descriptor
// (it is closed before it returns) and reads it as ReadFileInto reads, naming `path`.
int OpenForReading(const std::string& path, bool& named_directly);
Status ReadOpened(int fd, const std::string& path, bool named_directly, std::string& bytes,
                  FileStamp* stamp = nullptr, Reading reading = Reading::kWhole);
// ReadOpened that also asks, once the file's status is taken, whether the file has extended
// attributes (FileStamp::no_extended_attributes).
Status ReadOpenedAskingAttributes(int fd, const std::string& path, std::string& bytes,
                                  FileStamp* stamp, Reading reading = Reading::kWhole);

// The bytes the regular file at `path` itself holds (no symbolic link followed), as a guess of
// what a read will hold: 0 for anything else that is there, nothing when nothing is.
std::optional<size_t> SizeAtName(const std::string& path) noexcept;

}  // namespace platform
