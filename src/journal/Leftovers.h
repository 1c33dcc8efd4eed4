// What a run killed on the way leaves in the site besides its changes: the temporary files of
// its saves, its renames and its links, which a signal it could catch would have removed.
// Their names carry the run's token (TempsRecord), so that undo removes exactly those.
#pragma once

#include <string>
#include <vector>

#include "journal/Store.h"

namespace journal {

// The run's temporary files found in the site: regular files and symbolic links below the
// run's root (no link followed) whose name is a temporary name with the run's token. A run
// that got to its end removed its own, and one whose journal has no token (an earlier
// version) names none: both give nothing. Each is removed unless `dry_run`; the paths given
// are those removed (or to remove), and `failed` gets "PATH: why" for each that could not be.
std::vector<std::string> RemoveLeftovers(const std::vector<JournalLine>& lines, bool dry_run,
                                         std::vector<std::string>& failed);

}  // namespace journal
