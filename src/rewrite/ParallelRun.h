// The replace run with worker threads that load, rewrite and write the new files of the pages
// ahead of the one the calling thread reports and puts in place.
#pragma once

#include "rewrite/BatchSave.h"
#include "rewrite/ReplaceRun.h"
#include "rewrite/TailStep.h"

namespace rewrite {

// Runs over the whole list as a run with one thread would, with options.jobs workers, and
// returns the failure that stopped it.
platform::Status RunInParallel(const RunInput& input, RunObserver& observer,
                               const RunOptions& options, const TailStep& tail,
                               platform::FileIdSet& rewritten, SaveBatch& batch);

}  // namespace rewrite
