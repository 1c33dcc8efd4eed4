/*
 * Estimates how much more memory the process can take, and turns two kinds of C++ exception into
 * return values. The estimate is the smaller of the system's available memory and the room under
 * the address-space limit, the latter reduced by what the coming threads would reserve. A failed
 * allocation becomes an Error and a refused thread becomes false; exceptions of other types pass
 * through to the caller.
 */
#include "platform/Resources.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <new>
#include <system_error>
#include <utility>

namespace platform {

namespace {

// The address space a thread takes under a limit of it: its stack, and the heap the C library
// gives it (64 MiB reserved at once).
std::uint64_t SpaceOfAThread() {
  constexpr std::uint64_t kHeap = std::uint64_t{64} << 20;
  struct rlimit stack;
  if (::getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY)
    return kHeap + (std::uint64_t{32} << 20);
  // With a stack limit of 8 MiB this gives 72 MiB a thread.
  return kHeap + stack.rlim_cur;
}

}  // namespace

std::optional<std::uint64_t> MemoryAvailable(int threads) {
  std::optional<std::uint64_t> available;
  std::ifstream info("/proc/meminfo");
  for (std::string key; info >> key;) {
    std::uint64_t kib = 0;
    if (key == "MemAvailable:" && info >> kib) {
      available = kib << 10;
      break;
    }
    info.ignore(1 << 10, '\n');
  }
  struct rlimit space;
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY && statm >> pages) {
    const std::uint64_t used = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) +
                               static_cast<std::uint64_t>(threads) * SpaceOfAThread();
    // The subtraction is unsigned and would wrap once use passes the limit, so the room stops at
    // 0.
    const std::uint64_t left = space.rlim_cur > used ? space.rlim_cur - used : 0;
    // Without a system figure, the limit's room stands alone.
    available = std::min(available.value_or(left), left);
  }
  return available;
}

Error TooLargeToHold(const std::string& path) {
  return {Op::kOpen, path, ENOMEM, "too large to hold in memory", {}};
}

Status WithinMemory(const std::string& path, const std::function<void()>& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    return TooLargeToHold(path);
  }
  return {};
}

bool StartThread(std::vector<std::thread>& threads, std::function<void()> body) {
  try {
    threads.emplace_back(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace platform
