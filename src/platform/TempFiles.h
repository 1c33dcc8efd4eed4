// Temporary names beside a file, and the one temporary file that a signal must not leave
// behind.
#pragma once

#include <string>
#include <string_view>

#include "platform/Result.h"

namespace platform {

// A hidden name in the same folder as `path` that no file has yet: ".<name>.<tag>-<random>",
// with 96 bits no one can predict (a keyed hash of a counter, under a key the kernel gives once
// per process; the first 32 of them the run's token once one is drawn), shortened where it would be
// longer than a name may be. Fails with Op::kCreate naming `path` when the kernel gives no random
// bytes.
Result<std::string> UniqueSibling(const std::string& path, const char* tag);

// Draws a fresh token of 8 hex digits that the random part of every temporary name made from
// now on begins with (the other 64 bits stay unpredictable), so that a run's journal can name
// the temporary files the run may leave behind if it is killed. For a run to call before it
// makes any temporary file. "" when the kernel gives no random bytes (the names then carry
// no token).
std::string NewTemporaryToken();

// Whether `name` is a temporary name of ours (IsTemporaryName) made under `token`.
bool IsTemporaryNameOf(std::string_view name, std::string_view token);

// Whether a file name is one of ours: a temporary file of a save, of a case-only rename or
// of a symbolic link being replaced, which only an interrupted run leaves behind.
bool IsTemporaryName(std::string_view name);

// The temporary file in progress, removed by the signal handler (see Process.h): the file
// `name` in the folder open as `dir`, or with AT_FDCWD the file at the path `name`. `dir` must
// stay open until the file is cleared or dropped below: the handler removes the file relative
// to it, so that a file deep below a path longer than PATH_MAX is removed too. One at a time,
// for one thread (a symbolic link being replaced); saves use the slots below.
void SetPendingTemp(int dir, const std::string& name);
void ClearPendingTemp();
// Temporary files of saves that are written and wait to be put in place together, also
// removed by the signal handler, as SetPendingTemp says. Add returns the slot to drop once the
// file has its name or is removed, or -1 when all kMaxPendingTemps slots are taken. Add and
// Drop may be called from several threads at once: each slot is claimed atomically.
inline constexpr int kMaxPendingTemps = 256;
int AddPendingTemp(int dir, const std::string& name);
void DropPendingTemp(int slot);
// Around the claim of a slot and the creation of its file. A signal handler on one thread
// waits for the creations under way on the others, so that no file is made after it has
// removed the pending ones; Begin returns false, and nothing may be created, once it has run.
bool BeginCreatingTemp();
void EndCreatingTemp();
// Removes every pending temporary file, once the creations under way on other threads are
// done (waiting at most a few seconds for them). Async-signal-safe.
void RemovePendingTemp();

// A case-only rename in progress in the folder `dir` (one at a time, for one thread): the file
// sits under the name `temp` until its second step, and the signal handler moves it back to
// `original`.
void SetPendingRename(int dir, const std::string& temp, const std::string& original);
void ClearPendingRename();
// Moves a pending rename's file back to its name, if any. Async-signal-safe.
void UndoPendingRename();

}  // namespace platform
