// Temporary names beside a file, and the one temporary file that a signal must not leave
// behind.
#pragma once

#include <string>

namespace platform {

// A hidden name in the same folder as `path` that no file has yet: ".<name>.<tag>-<random>",
// shortened where it would be longer than a name may be.
std::string UniqueSibling(const std::string& path, const char* tag);

// The temporary file in progress, removed by the signal handler (see Process.h). Only one
// is kept: a save makes one temporary file at a time.
void SetPendingTemp(const std::string& path);
void ClearPendingTemp();
// Removes the pending temporary file, if any. Async-signal-safe.
void RemovePendingTemp();

}  // namespace platform
