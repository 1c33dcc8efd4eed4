// Memory and threads: how much memory the process may still take, and their exhaustion, which
// the C++ library reports by raising, as a value, as every other failure of the system is
// (Result.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Result.h"

namespace platform {

// The memory this process may still take once `threads` more threads run: what the system has
// available, and what is left under its address-space limit. Nothing when neither is known.
std::optional<std::uint64_t> MemoryAvailable(int threads);

// Runs `step`; a step that runs out of memory fails with "too large to hold in memory", naming
// `path` (the page it was working on), as an open of that file would.
Status WithinMemory(const std::string& path, const std::function<void()>& step);

// The error of a file too large to hold in memory.
Error TooLargeToHold(const std::string& path);

// Starts a thread running `body` and adds it to `threads`; false, with nothing started, where
// the system has no room for another thread (under a limit of address space, say).
bool StartThread(std::vector<std::thread>& threads, std::function<void()> body);

}  // namespace platform
