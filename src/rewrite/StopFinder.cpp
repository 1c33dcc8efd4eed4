#include "rewrite/StopFinder.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The AVX2 path finishes a line's last positions on the SSE2 path.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
#define QB_STOP_FINDER_AVX2 1
#endif

namespace rewrite {

namespace {

// Whether the scan outside a link region can stop at q: where "href", "img", "</body>" or the
// marker may begin. Each of these is told by its first three bytes (a shorter marker by all of
// its bytes); at every other byte the scan changes nothing and moves on. Inlined into every
// path's loop, as it runs for each position the blocks leave over.
[[gnu::always_inline]] inline bool MayStop(const char* line, size_t q, size_t length,
                                           std::string_view marker) {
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

// The first position from p on where MayStop holds, or `length`, one position at a time.
size_t NextStopScalar(const char* line, size_t p, size_t length, std::string_view marker) {
  for (; p < length; ++p) {
    if (MayStop(line, p, length, marker))
      return p;
  }
  return length;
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

// The same as NextStopScalar, sixteen positions at a time, each tested with its byte and the
// two after it. The last few positions of the line are tested in a zero-padded copy.
size_t NextStopSse2(const char* line, size_t p, size_t length, std::string_view marker) {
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
}
#endif

#if defined(QB_STOP_FINDER_AVX2)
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
  return NextStopSse2(line, p, length, marker);
}

bool HasAvx2() {
  // The first scan may come while static objects are built, before the C runtime has looked
  // at the processor.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

using stop_finder_internal::NextStopFn;

// The finder for `path`, or null when it is not available.
NextStopFn FinderFor(StopPath path) {
  switch (path) {
    case StopPath::kScalar:
      return &NextStopScalar;
    case StopPath::kSse2:
#if defined(__SSE2__)
      return &NextStopSse2;
#else
      return nullptr;
#endif
    case StopPath::kAvx2:
#if defined(QB_STOP_FINDER_AVX2)
      return HasAvx2() ? &NextStopAvx2 : nullptr;
#else
      return nullptr;
#endif
  }
  return nullptr;
}

// The first call of the process settles on the best path (unless one was forced meanwhile) and
// finds the stop with it; later calls go straight to the chosen finder.
size_t ChooseAndFind(const char* line, size_t p, size_t length, std::string_view marker) {
  NextStopFn self = &ChooseAndFind;
  const NextStopFn best = FinderFor(BestStopPath());
  stop_finder_internal::next_stop.compare_exchange_strong(self, best, std::memory_order_relaxed);
  return stop_finder_internal::next_stop.load(std::memory_order_relaxed)(line, p, length, marker);
}

}  // namespace

namespace stop_finder_internal {
constinit std::atomic<NextStopFn> next_stop{&ChooseAndFind};
}  // namespace stop_finder_internal

std::string_view StopPathName(StopPath path) {
  switch (path) {
    case StopPath::kScalar:
      return "Scalar";
    case StopPath::kSse2:
      return "Sse2";
    case StopPath::kAvx2:
      return "Avx2";
  }
  return "?";
}

bool StopPathAvailable(StopPath path) {
  return FinderFor(path) != nullptr;
}

StopPath BestStopPath() {
  for (StopPath path : {StopPath::kAvx2, StopPath::kSse2}) {
    if (StopPathAvailable(path))
      return path;
  }
  return StopPath::kScalar;
}

bool ForceStopPath(StopPath path) {
  const NextStopFn finder = FinderFor(path);
  if (finder == nullptr)
    return false;
  stop_finder_internal::next_stop.store(finder, std::memory_order_relaxed);
  return true;
}

}  // namespace rewrite
