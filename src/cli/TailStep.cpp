/*
 * Swaps a page's tail in memory and tallies how the cut was found. All the work is done on a copy,
 * so a refusal leaves the caller's bytes and the three counts as they were.
 */
#include "cli/TailStep.h"

#include <limits>

#include "rewrite/ReplaceRun.h"

namespace cli {

bool TailStep::Apply(std::string& bytes, size_t& paired_lines, std::string& why) {
  vcl::TStrings page;
  std::string text = bytes;
  page.SwapInText(text);
  const rewrite::CutPoint cut =
      rewrite::RewritePage(page, marker_, replacement_, {}, /*lower_links=*/false);
  if (!force_ && rewrite::KeptPartHasCredit(page, cut)) {
    why =
        "already has a Quillbrook tail above the cut; give a marker that begins the old tail "
        "(the first line of the old replacement), or --force";
    return false;
  }
  switch (cut.reason) {
    case rewrite::CutReason::kMarker:
      ++at_marker_;
      break;
    case rewrite::CutReason::kBodyTag:
      ++at_body_tag_;
      break;
    case rewrite::CutReason::kNone:
      ++no_tail_;
      break;
  }
  // Without a cut no line bounds the pairing, so the largest size_t stands for no limit.
  paired_lines = cut.reason == rewrite::CutReason::kNone ? std::numeric_limits<size_t>::max()
                                                         : static_cast<size_t>(cut.line);
  bytes = page.Text();
  return true;
}

}  // namespace cli
