#include "platform/TempFiles.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/PathText.h"

namespace platform {

namespace {

char g_pending_temp[PATH_MAX + 1];
volatile sig_atomic_t g_pending = 0;

// ".<name><suffix>", built by appending (GCC 12 at -O3 warns falsely about the + chain).
std::string HiddenName(const std::string& name, const char* suffix) {
  std::string hidden;
  hidden.reserve(1 + name.size() + std::strlen(suffix));
  hidden.append(1, '.').append(name).append(suffix);
  return hidden;
}

}  // namespace

std::string UniqueSibling(const std::string& path, const char* tag) {
  static std::mt19937_64 rng{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%s-%012llx", tag,
                static_cast<unsigned long long>(rng() & 0xffffffffffffULL));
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

void SetPendingTemp(const std::string& path) {
  g_pending = 0;
  size_t n = std::min(path.size(), static_cast<size_t>(PATH_MAX));
  std::memcpy(g_pending_temp, path.data(), n);
  g_pending_temp[n] = '\0';
  g_pending = 1;
}

void ClearPendingTemp() {
  g_pending = 0;
}

void RemovePendingTemp() {
  if (g_pending)
    ::unlink(g_pending_temp);
}

}  // namespace platform
