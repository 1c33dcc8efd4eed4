#include "rewrite/LineScan.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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

// Whether the scan outside a link region can stop at q: where "href", "img", "</body>" or the
// marker may begin. Each of these is told by its first three bytes (a shorter marker by all of
// its bytes); at every other byte the scan changes nothing and moves on.
bool MayStop(const char* line, size_t q, size_t length, std::string_view marker) {
  const size_t left = length - q;
  const char* at = line + q;
  if (!marker.empty() && left >= std::min<size_t>(marker.size(), 3) && at[0] == marker[0] &&
      (marker.size() < 2 || at[1] == marker[1]) && (marker.size() < 3 || at[2] == marker[2])) {
    return true;
  }
  if (left < 3)
    return false;
  return (at[0] == '<' && at[1] == '/' && (at[2] | 0x20) == 'b') ||
         (at[0] == 'h' && at[1] == 'r' && at[2] == 'e') ||
         (at[0] == 'i' && at[1] == 'm' && at[2] == 'g');
}

#if defined(__SSE2__)
// The positions among the 16 from `at` where MayStop may hold, as bits; the 18 bytes from `at`
// must be readable. A set bit can be a false alarm (where the line ends), never a miss.
inline unsigned StopBits(const char* at, std::string_view marker) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
  const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
  const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const auto word = [&](char a, char b, char c) {
    return _mm_and_si128(_mm_and_si128(is(v0, a), is(v1, b)), is(v2, c));
  };
  // "</b" and "</B" alike: setting bit 0x20 makes "B" "b".
  const __m128i lower2 = _mm_or_si128(v2, _mm_set1_epi8(0x20));
  __m128i hit = _mm_and_si128(_mm_and_si128(is(v0, '<'), is(v1, '/')), is(lower2, 'b'));
  hit = _mm_or_si128(hit, _mm_or_si128(word('h', 'r', 'e'), word('i', 'm', 'g')));
  if (!marker.empty()) {
    __m128i first = is(v0, marker[0]);
    if (marker.size() > 1)
      first = _mm_and_si128(first, is(v1, marker[1]));
    if (marker.size() > 2)
      first = _mm_and_si128(first, is(v2, marker[2]));
    hit = _mm_or_si128(hit, first);
  }
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// The first position from p on where MayStop holds, or `length`.
size_t NextStop(const char* line, size_t p, size_t length, std::string_view marker) {
#if defined(__SSE2__)
  // Sixteen positions at a time, each tested with its byte and the two after it. The last
  // few positions of the line are tested in a zero-padded copy.
  for (; p + 18 <= length; p += 16) {
    if (const unsigned bits = StopBits(line + p, marker))
      return p + static_cast<size_t>(__builtin_ctz(bits));
  }
  if (p < length) {
    const size_t left = length - p;  // at most 17
    char tail[32] = {};
    std::memcpy(tail, line + p, left);
    unsigned bits = StopBits(tail, marker);
    if (left < 16)
      bits &= (1u << left) - 1;
    for (p = bits ? p + static_cast<size_t>(__builtin_ctz(bits)) : p + 16; p < length; ++p) {
      if (MayStop(line, p, length, marker))
        return p;
    }
  }
  return length;
#else
  for (; p < length; ++p) {
    if (MayStop(line, p, length, marker))
      return p;
  }
  return length;
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) inline __m256i Is(__m256i v, char c) {
  return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
}

// The same test as StopBits over 32 positions, for processors with AVX2.
__attribute__((target("avx2"))) size_t NextStopAvx2(const char* line, size_t p, size_t length,
                                                    std::string_view marker) {
  for (; p + 34 <= length; p += 32) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + p));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + p + 1));
    const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + p + 2));
    const __m256i lower2 = _mm256_or_si256(v2, _mm256_set1_epi8(0x20));
    __m256i hit = _mm256_and_si256(_mm256_and_si256(Is(v0, '<'), Is(v1, '/')), Is(lower2, 'b'));
    hit = _mm256_or_si256(
        hit,
        _mm256_or_si256(_mm256_and_si256(_mm256_and_si256(Is(v0, 'h'), Is(v1, 'r')), Is(v2, 'e')),
                        _mm256_and_si256(_mm256_and_si256(Is(v0, 'i'), Is(v1, 'm')), Is(v2, 'g'))));
    if (!marker.empty()) {
      __m256i first = Is(v0, marker[0]);
      if (marker.size() > 1)
        first = _mm256_and_si256(first, Is(v1, marker[1]));
      if (marker.size() > 2)
        first = _mm256_and_si256(first, Is(v2, marker[2]));
      hit = _mm256_or_si256(hit, first);
    }
    if (const unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(hit)))
      return p + static_cast<size_t>(__builtin_ctz(bits));
  }
  return NextStop(line, p, length, marker);
}

// Set while static objects are built, possibly before the C runtime has looked at the processor.
const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

size_t NextStopFast(const char* line, size_t p, size_t length, std::string_view marker) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (kHasAvx2)
    return NextStopAvx2(line, p, length, marker);
#endif
  return NextStop(line, p, length, marker);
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
    p = NextStopFast(line, p, length, marker);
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
