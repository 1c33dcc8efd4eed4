/*
 * Gives a page held in memory a new tail and decides whether the result may be kept. Apply works
 * on a copy: Rewrite cuts the page and adds the replacement, Refusal looks for an earlier credit
 * comment above that cut, and a page that passes is counted and handed back. Rewrite and Refusal
 * are const, while Apply adds to the tally without a lock.
 */
#include "rewrite/TailStep.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "text/Ascii.h"
#include "text/Printable.h"

namespace rewrite {

void CutTally::Count(CutReason reason) {
  switch (reason) {
    case CutReason::kMarker:
      ++at_marker;
      break;
    case CutReason::kBodyTag:
      ++at_body_tag;
      break;
    case CutReason::kNone:
      ++no_tail;
      break;
  }
}

std::string CutTally::Said() const {
  return text::Grouped(at_marker) + " cut at the marker, " + text::Grouped(at_body_tag) +
         " at the closing body tag, " + text::Grouped(no_tail) + " with no tail found";
}

bool KeptPartHasCredit(const text::Lines& page, const CutPoint& cut) {
  // The comment as every version writes it, whatever home page it names.
  const std::string credit = CreditComment();
  const std::string_view start = std::string_view(credit).substr(0, credit.find("URL:"));
  // The kept part is the loaded text before the cut; the new tail follows it.
  const std::string_view text = page.Text();
  const size_t kept = cut.reason == CutReason::kNone ? text.size() : cut.offset;
  // Looked for by its "Q", a rare letter in a page, and then compared whole.
  const size_t q = start.find('Q');
  // A 'Q' at position h can only belong to a credit beginning at h - q, so the search starts at q
  // and the subtraction cannot wrap below zero.
  for (size_t at = q; at < kept;) {
    const void* hit = std::memchr(text.data() + at, 'Q', kept - at);
    if (hit == nullptr)
      return false;
    at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    // The match must end within the kept part, since the new tail comes right after it in the same
    // text.
    if (at - q + start.size() <= kept && text.substr(at - q, start.size()) == start)
      return true;
    ++at;
  }
  return false;
}

bool KeptPartHasMarkerInOtherCase(const text::Lines& page, const CutPoint& cut,
                                  std::string_view marker) {
  if (cut.reason == CutReason::kMarker || marker.empty())
    return false;
  const std::string_view text = page.Text();
  const std::string_view kept =
      cut.reason == CutReason::kNone ? text : text.substr(0, std::min(cut.offset, text.size()));
  return text::FindIgnoringCase(kept, text::LowerCase(marker)) != std::string_view::npos;
}

CutPoint TailStep::Rewrite(text::Lines& page, const LineHook& before_line) const {
  return RewritePage(page, marker_, replacement_, before_line, lower_links_);
}

std::string_view TailStep::Refusal(const text::Lines& page, const CutPoint& cut) const {
  if (force_ || !KeptPartHasCredit(page, cut))
    return {};
  return kCreditAboveCut;
}

bool TailStep::Apply(std::string& bytes, size_t& paired_lines, std::string& why) {
  text::Lines page;
  std::string text = bytes;
  page.SwapInText(text);
  const CutPoint cut = Rewrite(page);
  // Refusal needs the cut, so it comes after the rewrite; a refused page is neither counted nor
  // written to `bytes`.
  if (std::string_view refused = Refusal(page, cut); !refused.empty()) {
    why = refused;
    return false;
  }
  cuts_.Count(cut.reason);
  // With no cut every old line is kept, so the largest value stands for "all"; the diff lowers it
  // to the shorter side's line count.
  paired_lines = cut.reason == CutReason::kNone ? std::numeric_limits<size_t>::max()
                                                : static_cast<size_t>(cut.line);
  bytes = page.Text();
  return true;
}

}  // namespace rewrite
