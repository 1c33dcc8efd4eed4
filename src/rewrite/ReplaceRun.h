// The replace run: every page in the file list is loaded, rewritten and saved in place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ChangeRecorder.h"
#include "platform/Place.h"
#include "platform/Result.h"
#include "platform/SafeSave.h"
#include "rewrite/LineScan.h"
#include "rewrite/TailStep.h"
#include "text/Lines.h"

namespace platform {
class PagePlaces;
}

namespace rewrite {

// The marker field's initial text. No run may start with it: the window refuses it with its
// two messages, the batch command with a usage error.
inline constexpr std::string_view kPlaceholderMarker = "<!--begin of counter-->";

// What the run reports of each page it has finished.
struct PageReport {
  int index = 0;            // position in the file list, from 0
  int count = 0;            // pages in the run
  std::string listed;       // the list line before it was lowercased
  std::string path;         // the lowercased list line
  std::string opened;       // the file actually read and written
  platform::Place place;    // where it was read, and is saved (its folder as opened then)
  unsigned long links = 1;  // hard links the page had before it was saved
  CutPoint cut;
  // The part kept above a cut made elsewhere than at the marker holds the marker in another
  // letter case: the old tail (a counter, say) stays in the page.
  bool marker_in_other_case = false;
  bool attributes_dropped = false;  // the file system could not keep owner, mode or ACL
};

// Why a page that comes up a second time in one run is left as it is.
inline constexpr std::string_view kAlreadyRewritten = "already rewritten in this run";

// What the run works on. The window hands over its text boxes' line lists; the batch command
// plain ones.
struct RunInput {
  std::string marker;
  text::Lines& list;  // the file list; each line is lowercased as its page comes up
  text::Lines& page;  // the working copy of the current page
  const text::Lines& replacement;
};

// Follows a run. Every method does nothing unless overridden.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Page `index` of `count` is about to be loaded from the lowercased list line `path`.
  virtual void PageStarting(int /*index*/, int /*count*/, const std::string& /*path*/) {}
  // The page has been loaded into the working copy.
  virtual void PageLoaded(int /*index*/) {}
  // The pass over line j of the loaded page is next. Asking for it costs a call per line.
  virtual bool WantsLines() const { return false; }
  virtual void LineStarting(int /*j*/, const text::Lines& /*page*/) {}
  // Whether PageRewritten is wanted. It costs a copy of every page's bytes as read.
  virtual bool WantsOriginal() const { return false; }
  // The page has been rewritten in the working copy; `original` holds its bytes as read.
  virtual void PageRewritten(const PageReport& /*report*/, std::string_view /*original*/,
                             const text::Lines& /*page*/) {}
  // The page has been rewritten in the working copy and is not saved yet. A reason returned
  // leaves the page as it is, and is passed to PageSkipped.
  virtual std::string Refuses(const PageReport& /*report*/, const text::Lines& /*page*/) {
    return {};
  }
  // Whether Refuses refuses every page whose part kept from before the cut holds the credit
  // comment of an earlier run (KeptPartHasCredit). A run with several threads then writes no
  // new file for such a page. Asked once, before the first page.
  virtual bool RefusesCredited() const { return false; }
  // Whether pages are backed up: the run then holds each page's bytes as read until it is saved.
  virtual bool WantsBackups() const { return false; }
  // The name to keep the bytes of the file `opened`, as read, under before the rewritten page
  // replaces it (a backup), or "" for none. The copy is the first step of the page's save.
  virtual std::string BackupName(const std::string& /*opened*/) { return {}; }
  // The file `opened` is about to be replaced by the rewritten page.
  virtual void PageSaving(const std::string& /*opened*/) {}
  // In a run that saves pages in batches: the page's new file, written earlier, is about to be
  // put in place. A failure of that reaches PageFailed next.
  virtual void PageCommitting(const PageReport& /*report*/) {}
  virtual void PageFinished(const PageReport& /*report*/) {}
  // Whether a page that is not text (binary, UTF-16, UTF-32) is passed over rather than
  // stopping the run; the batch command passes over those it found by walking a folder.
  virtual bool SkipsNonText(const PageReport& /*report*/) { return false; }
  // A page left as it is: a file already rewritten in this run, or a passed-over non-text one.
  virtual void PageSkipped(const PageReport& /*report*/, std::string_view /*why*/) {}
  // Page `report.index` could not be read or saved (`report.opened` is empty when no file was
  // found for it); it is left as it was. Returning true goes on with the next page; false, as
  // by default, stops the run, which returns the error.
  virtual bool PageFailed(const PageReport& /*report*/, const platform::Error& /*error*/) {
    return false;
  }
};

struct RunOptions {
  bool save = true;             // false: rewrite in memory only, for a dry run
  bool keep_link_case = false;  // true: link and image references are not lowercased
  platform::SaveOptions save_options;
  // When above 0, pages are saved in batches of up to this many pages and batch_bytes bytes:
  // their new files are all written, then flushed to disk together, then put in place in list
  // order, and each folder is flushed once. PageFinished, PageSkipped and PageFailed come in
  // list order all the same, PageFinished once the page is in place. At 0, each page is put
  // in place on its own, in the same order (a batch of one).
  int batch_pages = 0;
  size_t batch_bytes = 64 << 20;
  // When above 1, and pages are saved in batches (or not saved), this many threads load,
  // rewrite and write the new files of the pages ahead of the one being reported. The
  // observer is called from the calling thread only, as in a run with one thread and with the
  // same outcome; it is not asked for lines.
  int jobs = 1;
  // With jobs: the bytes of the pages read ahead and not yet reported that the threads may
  // hold at once (a page larger than this is read alone); 0: 256 MiB, or a quarter of the
  // memory available when that is less.
  size_t bytes_ahead = 0;
  // Where the pages are found (platform/PagePlaces.h): the batch command tells which pages a
  // folder walk found. Without it, every page is one named by the user.
  platform::PagePlaces* places = nullptr;
  // The journal of the run, told of each page before it is replaced (and of each backup before
  // it is made); none when null. With one, pages are saved in batches (of one page when
  // batch_pages is 0), as the journal must be on disk before the pages change.
  platform::ChangeRecorder* recorder = nullptr;
};

// A list line with a NUL byte would open a shorter path than the line shows: the error for line
// `i` (from 0) that holds one, nothing for a line that does not. It names `list_file`, the list
// the line was read from, or, for the run's own list (empty `list_file`), the line itself.
std::optional<platform::Error> NulInListLine(std::string_view line, int i,
                                             const std::string& list_file = {});

// Runs over the whole file list. A file that cannot be read or written stops the run, which
// returns that failure, unless the observer's PageFailed goes on; the pages before it stay
// saved. Each file is rewritten once, however many list lines lead to it; a page that another
// program changes while it is being rewritten is left with that change, and the run stops
// there. Every page is saved through the durable batch save (platform/SaveQueue.h).
platform::Status ReplaceRun(const RunInput& input, RunObserver& observer,
                            const RunOptions& options = {});

}  // namespace rewrite
