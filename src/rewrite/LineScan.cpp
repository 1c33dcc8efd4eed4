#include "rewrite/LineScan.h"

#include <string.h>  // memrchr

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void LowerRange(char* line, size_t from, size_t to, bool lower) {
  if (!lower)
    return;
  size_t k = from;
#if defined(__SSE2__)
  // A to Z are the bytes that, less 'A' + 128, are below -128 + 26 as signed bytes.
  const __m128i shift = _mm_set1_epi8(static_cast<char>('A' + 128));
  const __m128i below = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i bit = _mm_set1_epi8(0x20);
  for (; k + 16 <= to; k += 16) {
    __m128i* at = reinterpret_cast<__m128i*>(line + k);
    const __m128i v = _mm_loadu_si128(at);
    const __m128i upper = _mm_cmplt_epi8(_mm_sub_epi8(v, shift), below);
    _mm_storeu_si128(at, _mm_or_si128(v, _mm_and_si128(upper, bit)));
  }
#endif
  for (; k < to; ++k)
    line[k] = vcl::LowerChar(line[k]);
}

// The number of LF bytes among the first `length` of `text`. With SSE2 each of 16 byte
// counters goes down by one (0xFF) for each LF in its lane, for up to 255 blocks at a time,
// and the counters are then summed.
size_t CountLineFeeds(const char* text, size_t length) {
  size_t count = 0, k = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (k + 16 <= length) {
    __m128i lanes = zero;
    for (int blocks = 0; blocks < 255 && k + 16 <= length; ++blocks, k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + k));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, lf));
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; k < length; ++k)
    count += text[k] == '\n' ? 1 : 0;
  return count;
}

// A marker with a line break in it can never lie within one line.
std::string_view FindableMarker(std::string_view marker) {
  return marker.find_first_of("\r\n") == std::string_view::npos ? marker : std::string_view();
}

}  // namespace

std::string CreditComment() {
  return "<!--changed by Quillbrook URL: " + std::string(kHomePage) + "-->";
}

LineHit ScanLineBytes(char* line, size_t length, bool& in_link, std::string_view marker,
                      bool lower_links) {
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
            LowerRange(line, p, q, lower_links);
            return {q + 1, CutReason::kMarker};
          }
          ++q;
        }
      }
      LowerRange(line, p, end, lower_links);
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

CutPoint ScanText(char* text, size_t length, std::string_view marker, bool lower_links) {
  bool in_link = false;
  const LineHit hit = ScanLineBytes(text, length, in_link, FindableMarker(marker), lower_links);
  if (hit.reason == CutReason::kNone)
    return {};
  CutPoint cut{hit.reason, 0, 0, hit.position - 1};
  cut.line = static_cast<int>(CountLineFeeds(text, cut.offset));
  const void* last_lf = ::memrchr(text, '\n', cut.offset);
  const size_t line_start =
      last_lf ? static_cast<size_t>(static_cast<const char*>(last_lf) - text) + 1 : 0;
  cut.column = cut.offset - line_start + 1;
  return cut;
}

void CutPage(vcl::TStrings& page, size_t offset, const vcl::TStrings& replacement) {
  std::string tail = "\r\n";
  const std::string& lines = replacement.Text();
  tail += lines;
  if (!lines.empty() && !lines.ends_with("\r\n"))
    tail += "\r\n";
  tail += CreditComment();
  tail += "\r\n</body>\r\n</html>\r\n";
  page.ReplaceFrom(offset, tail);
}

CutPoint RewritePage(vcl::TStrings& page, std::string_view marker, const vcl::TStrings& replacement,
                     const LineHook& before_line, bool lower_links) {
  const int passes = before_line ? page.Count() : 0;
  const CutPoint cut = ScanText(page.TextData(), page.Text().size(), marker, lower_links);
  const int cut_pass = cut.reason == CutReason::kNone ? passes : cut.line + 1;
  for (int j = 0; j < cut_pass && j < passes; ++j)
    before_line(j, page);
  if (cut.reason != CutReason::kNone)
    CutPage(page, cut.offset, replacement);
  for (int j = cut_pass; j < passes; ++j)
    before_line(j, page);
  return cut;
}

}  // namespace rewrite
