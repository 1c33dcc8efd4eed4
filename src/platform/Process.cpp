#include "platform/Process.h"

#include <cstdlib>

#include <sched.h>
#include <sys/resource.h>

#include <csignal>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/TempFiles.h"

namespace platform {

namespace {

void RemoveTempAndReraise(int sig) {
  RemovePendingTemp();
  UndoPendingRename();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void IgnoreFileSizeSignal() {
  std::signal(SIGXFSZ, SIG_IGN);
}

void RemoveTemporaryFileOnSignal() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2})
    std::signal(sig, RemoveTempAndReraise);
}

// By default the C library hands freed memory back to the system as soon as a buffer at the
// top of the heap goes, and maps every buffer over 128 KiB afresh, so each page paid for new
// page faults and a TLB flush on return. Buffers up to 32 MiB now come from the heap.
void KeepFreedMemoryForNextPage() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

void RaiseOpenFileLimit() {
  struct rlimit files;
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == files.rlim_max)
    return;
  files.rlim_cur = files.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &files);
}

void SetUpProcess() {
  RaiseOpenFileLimit();
  IgnoreFileSizeSignal();
  RemoveTemporaryFileOnSignal();
  KeepFreedMemoryForNextPage();
}

std::optional<std::uint64_t> OpenFileLimit() {
  struct rlimit files;
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
    return std::nullopt;
  return static_cast<std::uint64_t>(files.rlim_cur);
}

std::optional<int> ProcessorsToRunOn() {
  cpu_set_t cpus;
  if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0)
    return std::nullopt;
  return CPU_COUNT(&cpus);
}

std::optional<std::string> EnvironmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace platform
