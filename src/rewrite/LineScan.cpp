#include "rewrite/LineScan.h"

#include <cstring>

#include "rewrite/StopFinder.h"
#include "vcl/core/SysUtils.h"

namespace rewrite {

namespace {

constexpr std::string_view kBodyClose = "</body>";

bool StartsWith(const char* p, size_t left, std::string_view word) {
  return left >= word.size() && std::memcmp(p, word.data(), word.size()) == 0;
}

bool IsBodyClose(const char* p, size_t left) {
  if (left < kBodyClose.size())
    return false;
  for (size_t k = 0; k < kBodyClose.size(); ++k) {
    if (vcl::LowerChar(p[k]) != kBodyClose[k])
      return false;
  }
  return true;
}

// The marker is compared with the line as loaded: the byte at the probe may already have been
// lowercased, so its original value is passed in.
bool IsMarker(char original, const char* p, size_t left, std::string_view marker) {
  return !marker.empty() && original == marker[0] && left >= marker.size() &&
         std::memcmp(p + 1, marker.data() + 1, marker.size() - 1) == 0;
}

void LowerRange(char* line, size_t from, size_t to) {
  for (size_t k = from; k < to; ++k)
    line[k] = vcl::LowerChar(line[k]);
}

}  // namespace

std::string CreditComment() {
  return "<!--changed by Quillbrook URL: " + std::string(kHomePage) + "-->";
}

LineHit ScanLineBytes(char* line, size_t length, bool& in_link, std::string_view marker) {
  size_t p = 0;
  while (p < length) {
    if (in_link) {
      // Inside a region every letter is lowercased up to the next ">"; only the marker can
      // stop the line before it.
      const void* gt = std::memchr(line + p, '>', length - p);
      size_t end = gt ? static_cast<size_t>(static_cast<const char*>(gt) - line) : length;
      if (!marker.empty()) {
        for (size_t q = p; q < end;) {
          const void* m = std::memchr(line + q, marker[0], end - q);
          if (!m)
            break;
          q = static_cast<size_t>(static_cast<const char*>(m) - line);
          if (IsMarker(line[q], line + q, length - q, marker)) {
            LowerRange(line, p, q);
            return {q + 1, CutReason::kMarker};
          }
          ++q;
        }
      }
      LowerRange(line, p, end);
      if (end == length)
        return {};
      in_link = false;
      if (IsMarker(line[end], line + end, length - end, marker)) {
        return {end + 1, CutReason::kMarker};
      }
      p = end + 1;
      continue;
    }
    p = NextStop(line, p, length, marker);
    if (p == length)
      return {};
    const char c = line[p];
    const size_t left = length - p;
    if (IsMarker(c, line + p, left, marker))
      return {p + 1, CutReason::kMarker};
    if (c == '<' && IsBodyClose(line + p, left))
      return {p + 1, CutReason::kBodyTag};
    if ((c == 'h' && StartsWith(line + p, left, "href")) ||
        (c == 'i' && StartsWith(line + p, left, "img"))) {
      in_link = true;
    }
    ++p;
  }
  return {};
}

void CutPage(vcl::TStrings& page, int line, size_t position, const vcl::TStrings& replacement) {
  std::string kept(page.Get(line).substr(0, position - 1));
  page.DeleteFrom(line);
  page.Add(kept);
  page.AddStrings(replacement);
  page.Add(CreditComment());
  page.Add("</body>");
  page.Add("</html>");
}

void PageRewriter::Pass(int j) {
  if (IsCut())
    return;
  std::string_view line = page_.Get(j);
  LineHit hit = ScanLineBytes(page_.LineData(j), line.size(), in_link_, marker_);
  if (hit.reason == CutReason::kNone)
    return;
  CutPage(page_, j, hit.position, replacement_);
  cut_ = {hit.reason, j, hit.position};
}

CutPoint RewritePage(vcl::TStrings& page, std::string_view marker, const vcl::TStrings& replacement,
                     const LineHook& before_line) {
  PageRewriter rewriter(page, marker, replacement);
  const int passes = page.Count();
  for (int j = 0; j < passes; ++j) {
    // Without a hook, the passes after the cut have nothing to do.
    if (before_line)
      before_line(j, page);
    else if (rewriter.IsCut())
      break;
    rewriter.Pass(j);
  }
  return rewriter.Cut();
}

}  // namespace rewrite
