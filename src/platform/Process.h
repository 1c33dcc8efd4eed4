// What every Quillbrook program sets up before its first page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Makes a file-size limit fail the write (EFBIG) instead of killing the process.
void IgnoreFileSizeSignal();

// On SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1 or SIGUSR2, removes the
// temporary file of a save in progress, and moves a file half way through a case-only rename
// back to its name, before the process ends the way the signal would have ended it.
void RemoveTemporaryFileOnSignal();

// A run loads and drops one page buffer after another: keep freed memory in the process for
// the next page rather than returning it to the system at once.
void KeepFreedMemoryForNextPage();

// Raises the soft limit of open files (RLIMIT_NOFILE) to the hard one, as many tools do: a run
// holds a bounded number of files open, but the bound grows with the limit, and the soft limit
// of 1,024 a session starts with is far below what the kernel allows. Leaves the limit as it is
// when it cannot be raised.
void RaiseOpenFileLimit();

// All of the above, once, at the top of main.
void SetUpProcess();

// How many files this process may hold open (the soft limit, RLIMIT_NOFILE); nothing when
// there is no limit or it cannot be asked.
std::optional<std::uint64_t> OpenFileLimit();

// How many processors this process may run on (its CPU affinity); nothing when that cannot be
// asked.
std::optional<int> ProcessorsToRunOn();

// The environment variable `name`; nothing when it is unset.
std::optional<std::string> EnvironmentValue(const std::string& name);

}  // namespace platform
