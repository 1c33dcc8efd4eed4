// The steps of a page that the replace run takes alike with one thread or several: checking the
// list line, reading the page, passing it over, approving its rewrite, keeping its backup, and
// keeping a failure to the page it belongs to. Each returns its failure, which is the page's.
#pragma once

#include <string>
#include <string_view>

#include "platform/PagePlaces.h"
#include "platform/ReadFile.h"
#include "platform/Result.h"
#include "rewrite/BatchSave.h"
#include "rewrite/ReplaceRun.h"
#include "rewrite/TailStep.h"
#include "text/Lines.h"

namespace rewrite {

// A list line with a NUL byte would open a shorter path than the one shown: refused.
platform::Status CheckListLine(const std::string& listed, int i);

// Finds the place of the list line's page (report.place, report.opened) and reads it from
// there.
platform::Status ReadPage(PageReport& report, platform::PagePlaces& places, std::string& bytes,
                          platform::FileStamp& stamp);

// Rewrites the loaded page with the run's tail step and notes in `report` where it was cut,
// and whether the part kept holds the marker in another letter case.
void RewriteLoaded(PageReport& report, text::Lines& page, const TailStep& tail,
                   const LineHook& before_line);

// Whether the page is left as it is, reported as skipped: a file this run has rewritten
// already, or one that is not text (`not_text` says why) and that the observer passes over.
// True too when putting the pages before it in place stopped the run. Fails for one that is
// not text and is not passed over.
platform::Result<bool> LeftAsItIs(const PageReport& report, const platform::FileStamp& stamp,
                                  std::string_view not_text, RunObserver& observer,
                                  platform::FileIdSet& rewritten, SaveBatch& batch);

// Shows the rewritten page to the observer, and whether it is to be saved: false when the
// observer refuses it, reported as skipped, or when putting the pages before it in place
// stopped the run.
bool Approved(const PageReport& report, std::string_view original, const text::Lines& page,
              RunObserver& observer, SaveBatch& batch);

// The backup step of the page's save: keeps the bytes the page was read with (`original`) under
// the name the observer gives, if any, before the page is replaced, and returns that name ("" for
// none).
platform::Result<std::string> KeepBackup(const PageReport& report, std::string_view original,
                                         platform::FileStamp& stamp, const RunOptions& options,
                                         RunObserver& observer);

// Settles what a step of page `report`'s gave: a failure is the page's, reported after the
// pages before it are put in place. Whether the run goes on; when it does not, the batch's
// Outcome() is the failure that stopped it.
bool GoesOn(const PageReport& report, RunObserver& observer, SaveBatch& batch,
            const platform::Status& step);

}  // namespace rewrite
