// Paths matched regardless of ASCII letter case, as the case-insensitive file system the
// site was made on matched them.
#pragma once

#include <string>
#include <vector>

#include "platform/Result.h"

namespace platform {

// Finds the file that a case-insensitive file system would open for `listed`, whose ASCII
// lowercase form is `lowered`: `listed` itself when it exists, else `lowered`, else `lowered`
// resolved folder by folder, each name taken exactly when it exists and otherwise as the one
// entry of its folder that matches regardless of ASCII case. Fails with Op::kOpen naming
// `lowered` when nothing matches, or when several entries match (they are named too).
Result<std::string> ResolveCaseInsensitive(const std::string& listed, const std::string& lowered);

// The names in `folder` whose ASCII lowercase form is `lowered`.
std::vector<std::string> EntriesMatching(const std::string& folder, const std::string& lowered);

}  // namespace platform
