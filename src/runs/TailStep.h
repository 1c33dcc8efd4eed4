// The tail replacement of `replace --keep-link-case`, made on one page's bytes in memory, for a
// command that changes a page in several steps and saves it once (migrate).
#pragma once

#include <string>

#include "platform/Result.h"
#include "rewrite/LineScan.h"
#include "vcl/core/Classes.h"

namespace runs {

// Why a page that holds the credit comment of an earlier run above the cut is left as it is.
inline constexpr char kCreditAboveCut[] =
    "already has a Quillbrook tail above the cut; give a marker that begins the old tail (the "
    "first line of the old replacement), or --force";

// The pages cut at the marker, at the closing body tag, and with no tail found.
struct CutTally {
  long long at_marker = 0, at_body_tag = 0, no_tail = 0;

  void Count(rewrite::CutReason reason);
  // "1 cut at the marker, 2 at the closing body tag, 0 with no tail found".
  std::string Said() const;
};

// The replacement lines in the file `path` (breaks made CR LF); none for "".
platform::Result<vcl::TStrings> ReplacementLines(const std::string& path);

class TailStep {
 public:
  // `replacement`: the new tail's lines. `force` rewrites a page that holds the credit comment
  // of an earlier run above the cut.
  TailStep(std::string marker, vcl::TStrings replacement, bool force)
      : marker_(std::move(marker)), replacement_(std::move(replacement)), force_(force) {}

  // Replaces the tail of the page `bytes` (its breaks become CR LF, as replace makes them),
  // leaving link and image references as they are. `paired_lines`: the lines above the cut,
  // which pair one to one in a diff. False, with the reason in `why`, for a page that an
  // earlier run gave a tail above the cut; `bytes` is then as it was. The page must be text
  // (platform::NotTextReason).
  bool Apply(std::string& bytes, size_t& paired_lines, std::string& why);

  const CutTally& cuts() const { return cuts_; }

 private:
  std::string marker_;
  vcl::TStrings replacement_;
  bool force_;
  CutTally cuts_;
};

}  // namespace runs
