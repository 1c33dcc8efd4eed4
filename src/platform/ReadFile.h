// Reading a page whole.
#pragma once

#include <string>

#include "platform/Result.h"

namespace platform {

// Reads the whole file. Anything that is not a regular file (a folder, a FIFO, a device) is
// refused at once, without blocking. Fails with Op::kOpen.
Result<std::string> ReadFileBytes(const std::string& path);

}  // namespace platform
