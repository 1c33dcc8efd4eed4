#include "platform/TempFiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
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

// The random part of a name: a keyed hash (SipHash-2-4) of a counter, under a 128-bit key that
// the kernel gives once per process. Without the key no one can tell the next name from the
// ones seen, as with fresh random bytes for each name, and a save costs no getrandom call. A
// forked child takes a key of its own, so that it never picks the names its parent will pick.
std::atomic<int> g_key_state{0};  // 0: no key yet, 1: being fetched, 2: set
std::uint64_t g_key[2];
std::atomic<std::uint64_t> g_counter{0};

// The run's token, which every random part begins with once set (NewTemporaryToken): its
// digits, written once before the run makes any temporary file, and then only read.
constexpr size_t kTokenDigits = 8;
char g_token[kTokenDigits + 1] = {};
std::atomic<bool> g_token_set{false};

void ForgetKeyInChild() {
  g_key_state.store(0);
}

std::uint64_t Rotate(std::uint64_t x, int b) {
  return (x << b) | (x >> (64 - b));
}

void SipRound(std::uint64_t (&v)[4]) {
  v[0] += v[1];
  v[1] = Rotate(v[1], 13) ^ v[0];
  v[0] = Rotate(v[0], 32);
  v[2] += v[3];
  v[3] = Rotate(v[3], 16) ^ v[2];
  v[0] += v[3];
  v[3] = Rotate(v[3], 21) ^ v[0];
  v[2] += v[1];
  v[1] = Rotate(v[1], 17) ^ v[2];
  v[2] = Rotate(v[2], 32);
}

// SipHash-2-4 of one 8-byte message.
std::uint64_t SipHash(const std::uint64_t (&key)[2], std::uint64_t message) {
  std::uint64_t v[4] = {key[0] ^ 0x736f6d6570736575ULL, key[1] ^ 0x646f72616e646f6dULL,
                        key[0] ^ 0x6c7967656e657261ULL, key[1] ^ 0x7465646279746573ULL};
  const auto absorb = [&v](std::uint64_t m) {
    v[3] ^= m;
    SipRound(v);
    SipRound(v);
    v[0] ^= m;
  };
  absorb(message);
  absorb(std::uint64_t{8} << 56);  // the length, in the last block
  v[2] ^= 0xff;
  for (int k = 0; k < 4; ++k)
    SipRound(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

// Fetches the key from the kernel unless it is set. Returns 0, or the errno of the failure.
int EnsureKey() {
  static const bool registered = ::pthread_atfork(nullptr, nullptr, &ForgetKeyInChild) == 0;
  (void)registered;
  for (;;) {
    int state = g_key_state.load(std::memory_order_acquire);
    if (state == 2)
      return 0;
    if (state == 1 || !g_key_state.compare_exchange_weak(state, 1)) {
      ::sched_yield();  // another thread is fetching it
      continue;
    }
    unsigned char bytes[sizeof g_key];
    size_t got = 0;
    while (got < sizeof bytes) {
      const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        const int err = errno;
        g_key_state.store(0);
        return err;
      }
      got += static_cast<size_t>(n);
    }
    std::memcpy(g_key, bytes, sizeof g_key);
    g_key_state.store(2, std::memory_order_release);
    return 0;
  }
}

// kRandomBytes, as hex, for a name never given before by this process. Returns 0, or the errno
// of the failure.
int RandomHex(std::string& hex) {
  if (const int err = EnsureKey(); err != 0)
    return err;
  const std::uint64_t n = g_counter.fetch_add(1, std::memory_order_relaxed);
  const std::uint64_t parts[2] = {SipHash(g_key, 2 * n), SipHash(g_key, 2 * n + 1)};
  unsigned char random[16];
  std::memcpy(random, parts, sizeof random);
  static_assert(kRandomBytes <= sizeof random);
  static constexpr char kHex[] = "0123456789abcdef";
  hex.clear();
  for (size_t k = 0; k < kRandomBytes; ++k) {
    hex += kHex[random[k] >> 4];
    hex += kHex[random[k] & 0xF];
  }
  if (g_token_set.load(std::memory_order_acquire))
    hex.replace(0, kTokenDigits, g_token, kTokenDigits);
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

std::string NewTemporaryToken() {
  std::string hex;
  if (RandomHex(hex) != 0)
    return {};
  // The digits are fresh ones: the token's own draw, not the token of a run before.
  const std::string token = hex.substr(hex.size() - kTokenDigits);
  g_token_set.store(false, std::memory_order_release);
  std::memcpy(g_token, token.data(), kTokenDigits);
  g_token_set.store(true, std::memory_order_release);
  return token;
}

bool IsTemporaryNameOf(std::string_view name, std::string_view token) {
  if (token.size() != kTokenDigits || !IsTemporaryName(name))
    return false;
  const std::string_view hex = name.substr(name.rfind('-') + 1);
  return hex.size() == 2 * kRandomBytes && hex.starts_with(token);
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
