// What a run killed on the way leaves in the site besides its changes: the temporary files of
// its saves, its renames and its links, which a signal it could catch would have removed.
// Their names carry the run's token (TempsRecord), so that undo removes exactly those.
#pragma once

#include <string>
#include <vector>

#include "journal/Store.h"

namespace journal {

// Finishes each rename of a run cut short that it left half way, its file or folder under the
// hidden middle name of a rename in two steps (a case-only rename on a file system blind to
// case): the middle name, with the run's token and the old name's start, is renamed to the
// rename's new name, so that the undo of the rename finds it there. Only where neither the
// old nor the new name is taken. The paths given are the new names (or, with `dry_run`, those
// to give); `failed` as below.
std::vector<std::string> FinishHalfDoneRenames(const std::vector<JournalLine>& lines, bool dry_run,
                                               std::vector<std::string>& failed);

// The run's temporary files found in the site: regular files and symbolic links below the
// run's root (no link followed) whose name is a temporary name with the run's token (but for
// the middle names of renames, which hold a file of the site). A run
// that got to its end removed its own, and one whose journal has no token (an earlier
// version) names none: both give nothing. Each is removed unless `dry_run`; the paths given
// are those removed (or to remove), and `failed` gets "PATH: why" for each that could not be.
std::vector<std::string> RemoveLeftovers(const std::vector<JournalLine>& lines, bool dry_run,
                                         std::vector<std::string>& failed);

}  // namespace journal
