// Temporary names beside a file, and the one temporary file that a signal must not leave
// behind.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A hidden name in the same folder as `path` that no file has yet: ".<name>.<tag>-<random>",
// with 96 random bits from the kernel, shortened where it would be longer than a name may be.
std::string UniqueSibling(const std::string& path, const char* tag);

// Whether a file name is one of ours: a temporary file of a save, of a case-only rename or
// of a symbolic link being replaced, which only an interrupted run leaves behind.
bool IsTemporaryName(std::string_view name);

// The temporary file in progress, removed by the signal handler (see Process.h). Only one
// is kept: a save makes one temporary file at a time.
void SetPendingTemp(const std::string& path);
void ClearPendingTemp();
// Removes the pending temporary file, if any. Async-signal-safe.
void RemovePendingTemp();

// A case-only rename in progress in the folder `dir`: the file sits under the name `temp`
// until its second step, and the signal handler moves it back to `original`.
void SetPendingRename(int dir, const std::string& temp, const std::string& original);
void ClearPendingRename();
// Moves a pending rename's file back to its name, if any. Async-signal-safe.
void UndoPendingRename();

}  // namespace platform
