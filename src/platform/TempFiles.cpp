#include "platform/TempFiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/PathText.h"

namespace platform {

namespace {

constexpr const char* kTags[] = {"quillbrook", "rename", "link"};
constexpr size_t kRandomBytes = 12;  // 96 bits

// What the signal handler removes or undoes. Shared by every thread: each slot is claimed and
// given back through a lock-free atomic, which the handler may read (async-signal-safe), and its
// path is written only by the thread that claimed it, before the slot shows it as set.
static_assert(std::atomic<int>::is_always_lock_free);
enum SlotState : int { kFree = 0, kClaimed = 1, kSet = 2 };

// A file to remove: a name relative to an open folder (or with AT_FDCWD, a path). A name the
// kernel takes is shorter than PATH_MAX, so it always fits whole; one too long to fit names no
// file that could have been made, and is kept empty.
struct PendingFile {
  int dir = AT_FDCWD;
  char name[PATH_MAX] = {};
};

PendingFile g_pending_temp;
std::atomic<int> g_pending{kFree};
PendingFile g_batch_temps[kMaxPendingTemps];
std::atomic<int> g_batch_used[kMaxPendingTemps];
std::atomic<int> g_next_slot{0};
std::atomic<int> g_creating{0};     // creations of temporary files under way, all threads
std::atomic<bool> g_ending{false};  // a signal handler has begun removing them
thread_local int t_creating = 0;    // whether this thread's own creation is under way

// Waits until no thread but this one is creating a temporary file, for at most a few seconds
// (a creation blocked on a hung file system must not keep the process from ending).
void WaitForOtherCreations() {
  timespec start{}, now{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (g_creating.load() - t_creating > 0) {
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > 3)
      return;
  }
}
std::atomic<int> g_rename_dir{-1};
char g_rename_temp[PATH_MAX];
char g_rename_original[PATH_MAX];
std::atomic<int> g_rename_pending{kFree};

// Copies `name` whole into `to` (PATH_MAX bytes), or leaves `to` empty when it does not fit:
// a name cut short could name another file.
void CopyName(char* to, const std::string& name) {
  if (name.size() >= PATH_MAX) {
    to[0] = '\0';
    return;
  }
  std::memcpy(to, name.data(), name.size());
  to[name.size()] = '\0';
}

void Keep(PendingFile& file, int dir, const std::string& name) {
  file.dir = dir;
  CopyName(file.name, name);
}

void Remove(const PendingFile& file) {
  if (file.name[0] != '\0')
    ::unlinkat(file.dir, file.name, 0);
}

// Random bytes from the kernel, fetched for many names at once: one getrandom call instead of
// one per saved page. Each thread keeps its own; a forked child starts afresh, so that it never
// picks the names its parent will pick.
struct RandomPool {
  unsigned char bytes[kRandomBytes * 64];
  size_t used = sizeof bytes;
};
thread_local RandomPool t_pool;

void ForgetPoolInChild() {
  t_pool.used = sizeof t_pool.bytes;
}

// Fills the pool from the kernel. Returns 0, or the errno of the failure.
int Refill(RandomPool& pool) {
  static const bool registered = ::pthread_atfork(nullptr, nullptr, &ForgetPoolInChild) == 0;
  (void)registered;
  size_t got = 0;
  while (got < sizeof pool.bytes) {
    ssize_t n = ::getrandom(pool.bytes + got, sizeof pool.bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    got += static_cast<size_t>(n);
  }
  pool.used = 0;
  return 0;
}

// kRandomBytes from the kernel, as hex. Returns 0, or the errno of the failure.
int RandomHex(std::string& hex) {
  if (t_pool.used + kRandomBytes > sizeof t_pool.bytes) {
    if (const int err = Refill(t_pool); err != 0)
      return err;
  }
  const unsigned char* random = t_pool.bytes + t_pool.used;
  t_pool.used += kRandomBytes;
  static constexpr char kHex[] = "0123456789abcdef";
  hex.clear();
  for (size_t k = 0; k < kRandomBytes; ++k) {
    hex += kHex[random[k] >> 4];
    hex += kHex[random[k] & 0xF];
  }
  return 0;
}

bool IsHex(std::string_view s) {
  return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// ".<name><suffix>", built by appending (GCC 12 at -O3 warns falsely about the + chain).
std::string HiddenName(const std::string& name, const char* suffix) {
  std::string hidden;
  hidden.reserve(1 + name.size() + std::strlen(suffix));
  hidden.append(1, '.').append(name).append(suffix);
  return hidden;
}

}  // namespace

Result<std::string> UniqueSibling(const std::string& path, const char* tag) {
  std::string hex;
  if (const int err = RandomHex(hex); err != 0)
    return ErrorOf(Op::kCreate, path, err);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%s-%s", tag, hex.c_str());
  // The name is shortened where the whole would be longer than a name may be; otherwise a page
  // with a long name could be read but never saved.
  // Names up to 143 bytes fit on every file system in use (eCryptfs allows the fewest), so
  // only a longer one asks the file system for its limit.
  const std::string folder = FolderOf(path);
  const size_t fixed = 1 + std::strlen(suffix);
  if (fixed + NameOf(path).size() <= 143)
    return Join(folder, HiddenName(NameOf(path), suffix));
  long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (name_max <= 0)
    name_max = NAME_MAX;
  const size_t limit = static_cast<size_t>(name_max);
  const size_t room = limit > fixed ? limit - fixed : 0;
  return Join(folder, HiddenName(NameOf(path).substr(0, room), suffix));
}

bool IsTemporaryName(std::string_view name) {
  if (!name.starts_with('.'))
    return false;
  for (std::string_view tag : kTags) {
    // ".<name>.<tag>-<hex>"; the hex part was 12 digits in earlier versions, 24 now.
    const size_t dash = name.rfind('-');
    if (dash == std::string_view::npos || dash < tag.size() + 1)
      continue;
    const std::string_view hex = name.substr(dash + 1);
    if ((hex.size() == 12 || hex.size() == 2 * kRandomBytes) && IsHex(hex) &&
        name.substr(0, dash).ends_with(tag) && name[dash - tag.size() - 1] == '.')
      return true;
  }
  return false;
}

void SetPendingTemp(int dir, const std::string& name) {
  g_pending.store(kFree, std::memory_order_release);
  Keep(g_pending_temp, dir, name);
  g_pending.store(kSet, std::memory_order_release);
}

void ClearPendingTemp() {
  g_pending.store(kFree, std::memory_order_release);
}

int AddPendingTemp(int dir, const std::string& name) {
  // The search starts after the slot claimed last: a batch claims its slots one after another
  // and frees them together, so the next one is usually free.
  const int first = g_next_slot.load(std::memory_order_relaxed);
  for (int k = 0; k < kMaxPendingTemps; ++k) {
    const int slot = (first + k) % kMaxPendingTemps;
    int free = kFree;
    if (g_batch_used[slot].load(std::memory_order_relaxed) != kFree ||
        !g_batch_used[slot].compare_exchange_strong(free, kClaimed, std::memory_order_acquire))
      continue;
    Keep(g_batch_temps[slot], dir, name);
    g_batch_used[slot].store(kSet, std::memory_order_release);
    g_next_slot.store((slot + 1) % kMaxPendingTemps, std::memory_order_relaxed);
    return slot;
  }
  return -1;
}

void DropPendingTemp(int slot) {
  if (slot >= 0 && slot < kMaxPendingTemps)
    g_batch_used[slot].store(kFree, std::memory_order_release);
}

bool BeginCreatingTemp() {
  t_creating = 1;
  g_creating.fetch_add(1);
  if (!g_ending.load())
    return true;
  EndCreatingTemp();
  return false;
}

void EndCreatingTemp() {
  g_creating.fetch_sub(1);
  t_creating = 0;
}

void RemovePendingTemp() {
  g_ending.store(true);
  WaitForOtherCreations();
  if (g_pending.load(std::memory_order_acquire) == kSet)
    Remove(g_pending_temp);
  for (int slot = 0; slot < kMaxPendingTemps; ++slot) {
    if (g_batch_used[slot].load(std::memory_order_acquire) == kSet)
      Remove(g_batch_temps[slot]);
  }
}

void SetPendingRename(int dir, const std::string& temp, const std::string& original) {
  g_rename_pending.store(kFree, std::memory_order_release);
  g_rename_dir.store(dir, std::memory_order_relaxed);
  CopyName(g_rename_temp, temp);
  CopyName(g_rename_original, original);
  g_rename_pending.store(kSet, std::memory_order_release);
}

void ClearPendingRename() {
  g_rename_pending.store(kFree, std::memory_order_release);
}

void UndoPendingRename() {
  if (g_rename_pending.load(std::memory_order_acquire) == kSet) {
    const int dir = g_rename_dir.load(std::memory_order_relaxed);
    if (g_rename_temp[0] != '\0' && g_rename_original[0] != '\0')
      ::renameat(dir, g_rename_temp, dir, g_rename_original);
  }
}

}  // namespace platform
