// The backup that `replace --backup` keeps of each page before it is rewritten.
#pragma once

#include <string>

#include "platform/SafeSave.h"

namespace cli {

// Keeps the page's bytes as they are on disk as `backup`, which is replaced only by a complete
// new copy. A new backup is first created empty with the page's permissions, since it holds
// the same text; it is removed again if the copy fails. Raises the EStreamError of a failure.
void BackUpPage(const std::string& page, const std::string& backup,
                const platform::SaveOptions& save);

}  // namespace cli
