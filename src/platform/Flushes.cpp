// Putting a save's new bytes on disk: each on its own (fdatasync), or many saves on one file
// system with one flush of the file system (syncfs).
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include "platform/SaveSteps.h"

namespace platform {

namespace {

// Below this many saves waiting, each is flushed on its own (fdatasync): a flush of the whole
// file system also writes what other programs left to be written.
constexpr std::uint64_t kFlushTogether = 16;

// Which saves a flush of each file system covered. It is the process's, not a run's: a syncfs
// flushes every file of the file system, whichever run wrote it, so that every save of the
// process numbered before it began is on disk. It is made at the first save and never
// destroyed (nothing is left to do with it at the end), so that no save on another thread can
// outlive it.
class FileSystemFlushes {
 public:
  static FileSystemFlushes& Get() {
    static FileSystemFlushes* const flushes = new FileSystemFlushes;
    return *flushes;
  }

  // Saves written and waiting for their flush are numbered in the order their bytes were
  // written, so that one flush of a file system is known to cover every save numbered up to the
  // last one when it began.
  std::uint64_t TakeTurn() { return turns_.fetch_add(1) + 1; }

  // Whether a flush of the file system `dev` covered the save numbered `turn`, flushing it now
  // for all the saves numbered so far when at least kFlushTogether of them wait from `turn` on.
  bool Covered(int fd, dev_t dev, std::uint64_t turn) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t& done = flushed_up_to_[dev];
    if (turn <= done)
      return true;
    const std::uint64_t last = turns_.load();
    if (last - turn + 1 < kFlushTogether || ::syncfs(fd) != 0)
      return false;
    done = last;
    return true;
  }

 private:
  FileSystemFlushes() = default;

  std::atomic<std::uint64_t> turns_{0};
  std::mutex mutex_;
  std::map<dev_t, std::uint64_t> flushed_up_to_;  // per file system, under mutex_
};

// After a flush of its file system: whether writing the file's bytes failed (a failure is kept
// for each file that saw it, as fdatasync would report it).
Status CheckWritten(int fd) {
  if (::sync_file_range(
          fd, 0, 0,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
    return WriteError(errno);
  return {};
}

}  // namespace

std::uint64_t TakeFlushTurn() {
  return FileSystemFlushes::Get().TakeTurn();
}

Status SaveSteps::Flush(PreparedSave& save) {
  if (!save.fd_)
    return {};
  const int fd = save.fd_.get();
  if (save.flush_turn_ != 0 &&
      FileSystemFlushes::Get().Covered(fd, save.notes_.saved_as.dev, save.flush_turn_))
    return CheckWritten(fd);
  if (::fdatasync(fd) != 0)
    return WriteError(errno);
  return {};
}

}  // namespace platform
