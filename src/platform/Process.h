// What every Quillbrook program sets up before its first page.
#pragma once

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

// All of the above, once, at the top of main.
void SetUpProcess();

}  // namespace platform
