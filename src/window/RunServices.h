// The services the main window is given for its runs, on the library of runs: the journal of
// each run, kept where the batch command keeps its own so that `quillbrook-cli undo` takes it
// back, and the lowercasing of the names below a folder with the mending of the references.
#pragma once

#include <memory>
#include <string>

#include "platform/ChangeRecorder.h"
#include "vcl/core/Classes.h"
#include "window/Unit1.h"

// The journal of a run of `command` over the listed files, in the store that XDG_STATE_HOME
// (else HOME) names; none for an empty list. Raises the failure to begin it.
std::unique_ptr<platform::ChangeRecorder> BeginJournal(const std::string& command,
                                                       const vcl::TStrings& files);

// Lowercases the names below `folder`, folders too, and mends the references to them, as the
// batch command's lowercase does, with a journal; the problems it reports, and the lines that
// go with them, are the errors shown.
FolderLowercasing LowercaseBelow(const std::string& folder);
