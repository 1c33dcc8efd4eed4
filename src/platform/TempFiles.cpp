#include "platform/TempFiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/PathText.h"

namespace platform {

namespace {

constexpr const char* kTags[] = {"quillbrook", "rename", "link"};
constexpr size_t kRandomBytes = 12;  // 96 bits

char g_pending_temp[PATH_MAX + 1];
volatile sig_atomic_t g_pending = 0;
char g_batch_temps[kMaxPendingTemps][PATH_MAX + 1];
volatile sig_atomic_t g_batch_used[kMaxPendingTemps];
int g_rename_dir = -1;
char g_rename_temp[PATH_MAX + 1];
char g_rename_original[PATH_MAX + 1];
volatile sig_atomic_t g_rename_pending = 0;

void CopyPath(char* to, const std::string& path) {
  size_t n = std::min(path.size(), static_cast<size_t>(PATH_MAX));
  std::memcpy(to, path.data(), n);
  to[n] = '\0';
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

void Refill(RandomPool& pool) {
  static const bool registered = ::pthread_atfork(nullptr, nullptr, &ForgetPoolInChild) == 0;
  (void)registered;
  size_t got = 0;
  while (got < sizeof pool.bytes) {
    ssize_t n = ::getrandom(pool.bytes + got, sizeof pool.bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw std::runtime_error("getrandom failed");
    }
    got += static_cast<size_t>(n);
  }
  pool.used = 0;
}

// kRandomBytes from the kernel, as hex.
std::string RandomHex() {
  if (t_pool.used + kRandomBytes > sizeof t_pool.bytes)
    Refill(t_pool);
  const unsigned char* random = t_pool.bytes + t_pool.used;
  t_pool.used += kRandomBytes;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (size_t k = 0; k < kRandomBytes; ++k) {
    hex += kHex[random[k] >> 4];
    hex += kHex[random[k] & 0xF];
  }
  return hex;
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

std::string UniqueSibling(const std::string& path, const char* tag) {
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%s-%s", tag, RandomHex().c_str());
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

void SetPendingTemp(const std::string& path) {
  g_pending = 0;
  CopyPath(g_pending_temp, path);
  g_pending = 1;
}

void ClearPendingTemp() {
  g_pending = 0;
}

int AddPendingTemp(const std::string& path) {
  for (int slot = 0; slot < kMaxPendingTemps; ++slot) {
    if (g_batch_used[slot])
      continue;
    CopyPath(g_batch_temps[slot], path);
    g_batch_used[slot] = 1;
    return slot;
  }
  return -1;
}

void DropPendingTemp(int slot) {
  if (slot >= 0 && slot < kMaxPendingTemps)
    g_batch_used[slot] = 0;
}

void RemovePendingTemp() {
  if (g_pending)
    ::unlink(g_pending_temp);
  for (int slot = 0; slot < kMaxPendingTemps; ++slot) {
    if (g_batch_used[slot])
      ::unlink(g_batch_temps[slot]);
  }
}

void SetPendingRename(int dir, const std::string& temp, const std::string& original) {
  g_rename_pending = 0;
  g_rename_dir = dir;
  CopyPath(g_rename_temp, temp);
  CopyPath(g_rename_original, original);
  g_rename_pending = 1;
}

void ClearPendingRename() {
  g_rename_pending = 0;
}

void UndoPendingRename() {
  if (g_rename_pending)
    ::renameat(g_rename_dir, g_rename_temp, g_rename_dir, g_rename_original);
}

}  // namespace platform
