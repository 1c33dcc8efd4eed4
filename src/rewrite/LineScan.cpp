#include "rewrite/LineScan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vcl/SysUtils.h"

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

// Whether the scan outside a link region can stop at q: where "href", "img", "</body>" or the
// marker may begin. Each of these is told by its first two bytes (a one-byte marker by its
// only byte); at every other byte the scan changes nothing and moves on.
bool MayStop(const char* line, size_t q, size_t length, std::string_view marker) {
  const char c = line[q];
  const bool has_next = q + 1 < length;
  if (!marker.empty() && c == marker[0] &&
      (marker.size() == 1 || (has_next && line[q + 1] == marker[1]))) {
    return true;
  }
  if (!has_next)
    return false;
  const char next = line[q + 1];
  return (c == '<' && next == '/') || (c == 'h' && next == 'r') || (c == 'i' && next == 'm');
}

// The first position from p on where MayStop holds, or `length`.
size_t NextStop(const char* line, size_t p, size_t length, std::string_view marker) {
#if defined(__SSE2__)
  // Sixteen positions at a time, each tested with its byte and the byte after it.
  if (p + 17 <= length) {
    const __m128i h = _mm_set1_epi8('h'), r = _mm_set1_epi8('r');
    const __m128i i = _mm_set1_epi8('i'), m = _mm_set1_epi8('m');
    const __m128i lt = _mm_set1_epi8('<'), slash = _mm_set1_epi8('/');
    const __m128i all = _mm_set1_epi8(-1), none = _mm_setzero_si128();
    const __m128i m0 = _mm_set1_epi8(marker.empty() ? 0 : marker[0]);
    const __m128i m1 = _mm_set1_epi8(marker.size() < 2 ? 0 : marker[1]);
    const __m128i use_marker = marker.empty() ? none : all;
    const __m128i any_second = marker.size() == 1 ? all : none;
    for (; p + 17 <= length; p += 16) {
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + p));
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + p + 1));
      __m128i hit = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(v0, h), _mm_cmpeq_epi8(v1, r)),
                                 _mm_and_si128(_mm_cmpeq_epi8(v0, i), _mm_cmpeq_epi8(v1, m)));
      hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(v0, lt), _mm_cmpeq_epi8(v1, slash)));
      const __m128i second = _mm_or_si128(_mm_cmpeq_epi8(v1, m1), any_second);
      hit = _mm_or_si128(hit,
                         _mm_and_si128(use_marker, _mm_and_si128(_mm_cmpeq_epi8(v0, m0), second)));
      if (const int bits = _mm_movemask_epi8(hit))
        return p + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
    }
  }
#endif
  for (; p < length; ++p) {
    if (MayStop(line, p, length, marker))
      return p;
  }
  return length;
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

CutPoint RewritePage(vcl::TStrings& page, std::string_view marker,
                     const vcl::TStrings& replacement) {
  PageRewriter rewriter(page, marker, replacement);
  const int passes = page.Count();
  for (int j = 0; j < passes; ++j)
    rewriter.Pass(j);
  return rewriter.Cut();
}

}  // namespace rewrite
