// The backup that `replace --backup` keeps of each page before it is rewritten.
#pragma once

#include <string>

#include "platform/SafeSave.h"

namespace cli {

// Keeps the page's bytes as they are on disk as `backup`, written the safe way a page is, with
// the page's owner, group, mode and ACL: it is replaced only by a complete new copy, whatever
// sits at its name is replaced rather than followed, and a folder there is an error. Raises
// the EStreamError of a failure.
void BackUpPage(const std::string& page, const std::string& backup,
                const platform::SaveOptions& save);

}  // namespace cli
