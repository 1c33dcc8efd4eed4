/*
 * Replaces the tail of a page held in memory and tallies where the pages were cut. The new tail's
 * lines are read from a file, and the tally can be put into words for a summary.
 */
#include "runs/TailStep.h"

#include "platform/ReadFile.h"

#include <limits>

#include "rewrite/ReplaceRun.h"
#include "text/Printable.h"

namespace runs {

platform::Result<vcl::TStrings> ReplacementLines(const std::string& path) {
  vcl::TStrings lines;
  // An empty path gives no lines rather than an error.
  if (path.empty())
    return lines;
  platform::Result<std::string> bytes = platform::ReadFileBytes(path);
  if (!bytes)
    return bytes.error();
  lines.AdoptText(std::move(bytes).value());
  return lines;
}

void CutTally::Count(rewrite::CutReason reason) {
  switch (reason) {
    case rewrite::CutReason::kMarker:
      ++at_marker;
      break;
    case rewrite::CutReason::kBodyTag:
      ++at_body_tag;
      break;
    case rewrite::CutReason::kNone:
      ++no_tail;
      break;
  }
}

std::string CutTally::Said() const {
  return text::Grouped(at_marker) + " cut at the marker, " + text::Grouped(at_body_tag) +
         " at the closing body tag, " + text::Grouped(no_tail) + " with no tail found";
}

bool TailStep::Apply(std::string& bytes, size_t& paired_lines, std::string& why) {
  vcl::TStrings page;
  // The page is rewritten from a copy, so a refusal below leaves `bytes` as it came.
  std::string text = bytes;
  page.SwapInText(text);
  const rewrite::CutPoint cut =
      rewrite::RewritePage(page, marker_, replacement_, {}, /*lower_links=*/false);
  // Checked before the tally, so a refused page is not counted.
  if (!force_ && rewrite::KeptPartHasCredit(page, cut)) {
    why = kCreditAboveCut;
    return false;
  }
  cuts_.Count(cut.reason);
  // `cut.line` counts from 0, so a cut at the 41st line gives 40, the number of lines above it;
  // with no tail found there is no limit.
  paired_lines = cut.reason == rewrite::CutReason::kNone ? std::numeric_limits<size_t>::max()
                                                         : static_cast<size_t>(cut.line);
  bytes = page.Text();
  return true;
}

}  // namespace runs
