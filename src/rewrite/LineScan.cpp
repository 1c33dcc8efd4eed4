#include "rewrite/LineScan.h"

#include <string.h>  // memrchr

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "rewrite/BlockScan.h"
#include "rewrite/StopFinder.h"
#include "text/Ascii.h"
#include "text/LineBreaks.h"
#include "text/Simd.h"

namespace rewrite {

namespace {

constexpr std::string_view kBodyClose = "</body>";

bool StartsWith(const char* p, size_t left, std::string_view word) {
  return left >= word.size() && std::memcmp(p, word.data(), word.size()) == 0;
}

bool IsBodyClose(const char* p, size_t left) {
  return text::StartsIgnoringCase(std::string_view(p, left), 0, kBodyClose);
}

// The marker is compared with the line as loaded: the byte at the probe may already have been
// lowercased, so its original value is passed in.
bool IsMarker(char original, const char* p, size_t left, std::string_view marker) {
  return !marker.empty() && original == marker[0] && left >= marker.size() &&
         std::memcmp(p + 1, marker.data() + 1, marker.size() - 1) == 0;
}

// Lowercases the bytes from p on up to the first that is a or b, and returns its position (or
// `length`). The search and the lowercasing go through each block together, inline, rather
// than through memchr (a call for each region, most of them short) and a second pass. A block is
// stored whole, with the bytes from the hit on as they were.
size_t LowerUpTo(char* line, size_t p, size_t length, char a, char b, bool lower) {
#if defined(__SSE2__)
  // A to Z are the bytes that, less 'A' + 128, are below -128 + 26 as signed bytes.
  const __m128i shift = _mm_set1_epi8(static_cast<char>('A' + 128));
  const __m128i below = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i bit = _mm_set1_epi8(0x20);
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  // From kLanesBefore + 16 - n: n bytes of 0xFF, then zeros.
  static constexpr char kLanesBefore[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                            -1, -1, -1, -1, -1, 0,  0,  0,  0,  0,  0,
                                            0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
  for (; length - p >= 16; p += 16) {
    __m128i* at = reinterpret_cast<__m128i*>(line + p);
    const __m128i v = _mm_loadu_si128(at);
    const unsigned hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))));
    const unsigned stop = hits != 0 ? static_cast<unsigned>(__builtin_ctz(hits)) : 16;
    if (lower) {
      __m128i upper = _mm_cmplt_epi8(_mm_sub_epi8(v, shift), below);
      upper = _mm_and_si128(
          upper, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanesBefore + 16 - stop)));
      _mm_storeu_si128(at, _mm_or_si128(v, _mm_and_si128(upper, bit)));
    }
    if (hits != 0)
      return p + stop;
  }
#endif
  for (; p < length; ++p) {
    if (line[p] == a || line[p] == b)
      return p;
    if (lower)
      line[p] = text::LowerChar(line[p]);
  }
  return length;
}

#if defined(QB_SIMD_AVX2)
// LowerUpTo, 32 bytes a block: link regions are often long, running on through text to the
// next tag.
__attribute__((target("avx2"))) size_t LowerUpToAvx2(char* line, size_t p, size_t length, char a,
                                                     char b, bool lower) {
  const __m256i shift = _mm256_set1_epi8(static_cast<char>('A' + 128));
  const __m256i below = _mm256_set1_epi8(static_cast<char>(-128 + 26));
  const __m256i bit = _mm256_set1_epi8(0x20);
  const __m256i va = _mm256_set1_epi8(a), vb = _mm256_set1_epi8(b);
  // From kLanesBefore + 32 - n: n bytes of 0xFF, then zeros.
  static constexpr auto kLanesBefore = [] {
    std::array<char, 64> lanes{};
    for (size_t k = 0; k < 32; ++k)
      lanes[k] = -1;
    return lanes;
  }();
  for (; length - p >= 32; p += 32) {
    __m256i* at = reinterpret_cast<__m256i*>(line + p);
    const __m256i v = _mm256_loadu_si256(at);
    const unsigned hits = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, va), _mm256_cmpeq_epi8(v, vb))));
    const unsigned stop = hits != 0 ? static_cast<unsigned>(__builtin_ctz(hits)) : 32;
    if (lower) {
      __m256i upper = _mm256_cmpgt_epi8(below, _mm256_sub_epi8(v, shift));
      upper = _mm256_and_si256(
          upper,
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLanesBefore.data() + 32 - stop)));
      _mm256_storeu_si256(at, _mm256_or_si256(v, _mm256_and_si256(upper, bit)));
    }
    if (hits != 0)
      return p + stop;
  }
  return LowerUpTo(line, p, length, a, b, lower);
}
#endif

// The number of LF bytes among the first `length` of `text`. Each of the vector's byte
// counters goes down by one (0xFF) for each LF in its lane, for up to 255 blocks at a time,
// and the counters are then summed.
size_t CountLineFeedsSse2(const char* text, size_t length) {
  size_t count = 0, k = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (length - k >= 16) {
    __m128i lanes = zero;
    for (int blocks = 0; blocks < 255 && length - k >= 16; ++blocks, k += 16) {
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

#if defined(QB_SIMD_AVX2)
// The same count, 128 bytes a step with four sets of 32 counters.
__attribute__((target("avx2"))) size_t CountLineFeedsAvx2(const char* text, size_t length) {
  size_t count = 0, k = 0;
  const __m256i lf = _mm256_set1_epi8('\n'), zero = _mm256_setzero_si256();
  const auto is_lf = [&](size_t at) __attribute__((target("avx2"))) {
    return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at)), lf);
  };
  while (length - k >= 128) {
    __m256i lanes0 = zero, lanes1 = zero, lanes2 = zero, lanes3 = zero;
    for (int blocks = 0; blocks < 255 && length - k >= 128; ++blocks, k += 128) {
      lanes0 = _mm256_sub_epi8(lanes0, is_lf(k));
      lanes1 = _mm256_sub_epi8(lanes1, is_lf(k + 32));
      lanes2 = _mm256_sub_epi8(lanes2, is_lf(k + 64));
      lanes3 = _mm256_sub_epi8(lanes3, is_lf(k + 96));
    }
    const __m256i sums = _mm256_add_epi64(
        _mm256_add_epi64(_mm256_sad_epu8(lanes0, zero), _mm256_sad_epu8(lanes1, zero)),
        _mm256_add_epi64(_mm256_sad_epu8(lanes2, zero), _mm256_sad_epu8(lanes3, zero)));
    count += static_cast<size_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<size_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<size_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<size_t>(_mm256_extract_epi64(sums, 3));
  }
  return count + CountLineFeedsSse2(text + k, length - k);
}
#endif

// The count takes AVX2 on the AVX2 path, and SSE2 on the others.
size_t CountLineFeeds(const char* text, size_t length) {
#if defined(QB_SIMD_AVX2)
  if (text::ChosenSimdPath() == text::SimdPath::kAvx2)
    return CountLineFeedsAvx2(text, length);
#endif
  return CountLineFeedsSse2(text, length);
}

// A marker with a line break in it can never lie within one line.
std::string_view FindableMarker(std::string_view marker) {
  return text::HasBreak(marker) ? std::string_view() : marker;
}

}  // namespace

std::string CreditComment() {
  return "<!--changed by Quillbrook URL: " + std::string(kHomePage) + "-->";
}

LineHit ScanLineBytes(char* line, size_t length, bool& in_link, std::string_view marker,
                      bool lower_links) {
  // Inside a region every letter is lowercased up to the next ">"; only the marker can stop
  // the line before it. (With no marker, both bytes searched for are ">".)
  const char marker_first = marker.empty() ? '>' : marker[0];
  StopCursor stops(line, length, marker);
  size_t (*lower_up_to)(char*, size_t, size_t, char, char, bool) = &LowerUpTo;
#if defined(QB_SIMD_AVX2)
  if (text::ChosenSimdPath() == text::SimdPath::kAvx2)
    lower_up_to = &LowerUpToAvx2;
#endif
  size_t p = 0;
  while (p < length) {
    if (in_link) {
      size_t q = lower_up_to(line, p, length, '>', marker_first, lower_links);
      while (q < length) {
        if (IsMarker(line[q], line + q, length - q, marker))
          return {q + 1, CutReason::kMarker};
        if (line[q] == '>')
          break;
        if (lower_links)
          line[q] = text::LowerChar(line[q]);
        q = lower_up_to(line, q + 1, length, '>', marker_first, lower_links);
      }
      if (q == length)
        return {};
      in_link = false;
      p = q + 1;
      continue;
    }
    p = stops.Next(p);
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
  const std::string_view findable = FindableMarker(marker);
  LineHit hit;
  if (const BlockScanFn block_scan = BlockScanOf(text::ChosenSimdPath())) {
    hit = block_scan(text, length, findable, lower_links);
  } else {
    bool in_link = false;
    hit = ScanLineBytes(text, length, in_link, findable, lower_links);
  }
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

void CutPage(text::Lines& page, size_t offset, const text::Lines& replacement) {
  std::string tail = "\r\n";
  const std::string& lines = replacement.Text();
  tail += lines;
  if (!lines.empty() && !lines.ends_with("\r\n"))
    tail += "\r\n";
  tail += CreditComment();
  tail += "\r\n</body>\r\n</html>\r\n";
  page.ReplaceFrom(offset, tail);
}

CutPoint RewritePage(text::Lines& page, std::string_view marker, const text::Lines& replacement,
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
