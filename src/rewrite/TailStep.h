// The tail replacement of one page, the step every command that gives pages a new tail takes:
// the replace run on each page it loads, and a command that changes a page in several steps
// in memory and saves it once (migrate).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "rewrite/LineScan.h"
#include "text/Lines.h"

namespace rewrite {

// Why a page that holds the credit comment of an earlier run above the cut is left as it is.
inline constexpr char kCreditAboveCut[] =
    "already has a Quillbrook tail above the cut; give a marker that begins the old tail (the "
    "first line of the old replacement), or --force";

// The pages cut at the marker, at the closing body tag, and with no tail found.
struct CutTally {
  long long at_marker = 0, at_body_tag = 0, no_tail = 0;

  void Count(CutReason reason);
  // "1 cut at the marker, 2 at the closing body tag, 0 with no tail found".
  std::string Said() const;
};

// Whether the part of a rewritten page that was kept from before the cut (all of it when the
// page was not cut) holds the credit comment of an earlier run.
bool KeptPartHasCredit(const text::Lines& page, const CutPoint& cut);

// Whether the part of a rewritten page kept before the cut holds `marker` in another letter
// case; false for a page cut at the marker, and for an empty marker.
bool KeptPartHasMarkerInOtherCase(const text::Lines& page, const CutPoint& cut,
                                  std::string_view marker);

class TailStep {
 public:
  // `replacement`: the new tail's lines. `force` rewrites a page that holds the credit comment
  // of an earlier run above the cut. `lower_links` lowercases link and image references too,
  // as replace does without --keep-link-case.
  TailStep(std::string marker, text::Lines replacement, bool force, bool lower_links)
      : marker_(std::move(marker)),
        replacement_(std::move(replacement)),
        force_(force),
        lower_links_(lower_links) {}

  const std::string& marker() const { return marker_; }

  // Rewrites the page loaded in `page` (RewritePage) and returns where it was cut. May be
  // called from several threads at once, each on its own page.
  CutPoint Rewrite(text::Lines& page, const LineHook& before_line = {}) const;

  // Why the rewritten page is to be left as it is: kCreditAboveCut for one an earlier run gave
  // a tail above the cut, unless forced; "" for a page to save.
  std::string_view Refusal(const text::Lines& page, const CutPoint& cut) const;

  // Replaces the tail of the page `bytes` (its breaks become CR LF, as replace makes them) and
  // counts its cut. `paired_lines`: the lines above the cut, which pair one to one in a diff.
  // False, with the reason in `why`, for a page the step refuses (Refusal); `bytes` is then as
  // it was. The page must be text (text::NotTextReason).
  bool Apply(std::string& bytes, size_t& paired_lines, std::string& why);

  const CutTally& cuts() const { return cuts_; }

 private:
  std::string marker_;
  text::Lines replacement_;
  bool force_;
  bool lower_links_;
  CutTally cuts_;
};

}  // namespace rewrite
