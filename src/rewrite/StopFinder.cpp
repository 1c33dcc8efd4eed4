#include "rewrite/StopFinder.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace rewrite {

namespace {

// Whether the scan outside a link region can stop at q: where "href", "img", "</body>" or the
// marker may begin. Each of these is told by its first three bytes (a shorter marker by all of
// its bytes); at every other byte the scan changes nothing and moves on.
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

// The bits of the positions [from, to) where MayStop holds, one position at a time.
void FillScalar(const char* text, size_t from, size_t to, size_t length, std::string_view marker,
                uint64_t* bits) {
  for (size_t q = from; q < to; q += 64, ++bits) {
    uint64_t block = 0;
    const size_t n = std::min<size_t>(64, to - q);
    for (size_t k = 0; k < n; ++k)
      block |= static_cast<uint64_t>(MayStop(text, q + k, length, marker)) << k;
    *bits = block;
  }
}

// How many of the marker's first bytes tell where it may begin: 0 (no marker) to 3.
size_t MarkerProbe(std::string_view marker) {
  return std::min<size_t>(marker.size(), 3);
}

// Where the blocks of 64 positions from `from` on stop having the 66 bytes that a block's test
// reads, or `to` if they never do.
inline size_t WholeBlocksEnd(size_t from, size_t to, size_t length) {
  if (length - from < 66)
    return from;
  return std::min(to, from + (length - from - 66) / 64 * 64 + 64);
}

// The bits of the 64 positions from q, where fewer than the 66 bytes that `block` reads are
// left: it tests a zero-padded copy, and the few bits set there are checked one by one, so
// that the padding gives no false alarm.
template <typename Block>
[[gnu::always_inline]] inline uint64_t PaddedBlockBits(const char* text, size_t q, size_t to,
                                                       size_t length, std::string_view marker,
                                                       Block block) {
  alignas(32) char padded[128] = {};
  std::memcpy(padded, text + q, length - q);
  uint64_t found = block(padded);
  uint64_t exact = 0;
  for (; found != 0; found &= found - 1) {
    const size_t k = static_cast<size_t>(__builtin_ctzll(found));
    if (q + k < to && MayStop(text, q + k, length, marker))
      exact |= uint64_t{1} << k;
  }
  return exact;
}

#if defined(__SSE2__)
// The positions among the 16 from `at` where MayStop may hold, as bits, testing the first
// `kProbe` bytes of the marker; the 18 bytes from `at` must be readable.
template <size_t kProbe>
inline unsigned StopBits16(const char* at, const char* probe) {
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
  if constexpr (kProbe > 0) {
    __m128i first = is(v0, probe[0]);
    if constexpr (kProbe > 1)
      first = _mm_and_si128(first, is(v1, probe[1]));
    if constexpr (kProbe > 2)
      first = _mm_and_si128(first, is(v2, probe[2]));
    hit = _mm_or_si128(hit, first);
  }
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

template <size_t kProbe>
inline uint64_t StopBits64Sse2(const char* at, const char* probe) {
  uint64_t found = 0;
  for (int part = 0; part < 4; ++part)
    found |= static_cast<uint64_t>(StopBits16<kProbe>(at + 16 * part, probe)) << (16 * part);
  return found;
}

template <size_t kProbe>
void FillSse2Probe(const char* text, size_t from, size_t to, size_t length, std::string_view marker,
                   uint64_t* bits) {
  for (size_t q = from; q < to; q += 64, ++bits) {
    *bits = length - q >= 66
                ? StopBits64Sse2<kProbe>(text + q, marker.data())
                : PaddedBlockBits(text, q, to, length, marker, [&marker](const char* at) {
                    return StopBits64Sse2<kProbe>(at, marker.data());
                  });
  }
}

// The same bits as FillScalar, sixteen positions at a time, each tested with its byte and the
// two after it.
void FillSse2(const char* text, size_t from, size_t to, size_t length, std::string_view marker,
              uint64_t* bits) {
  static constexpr stop_finder_internal::FillFn kByProbe[] = {&FillSse2Probe<0>, &FillSse2Probe<1>,
                                                              &FillSse2Probe<2>, &FillSse2Probe<3>};
  kByProbe[MarkerProbe(marker)](text, from, to, length, marker, bits);
}
#endif

#if defined(QB_SIMD_AVX2)
// The bytes the AVX2 test compares with, each repeated over a vector. They are built once per
// call and hidden from the optimizer, which would otherwise build them anew for every block.
struct Avx2Bytes {
  __m256i lt, slash, b, h, r, e, i, m, g, case_bit, probe[3];
};

__attribute__((target("avx2"))) inline __m256i Splat(char c) {
  __m256i v = _mm256_set1_epi8(c);
  __asm__("" : "+x"(v));
  return v;
}

__attribute__((target("avx2"))) inline Avx2Bytes MakeAvx2Bytes(std::string_view marker) {
  Avx2Bytes k{Splat('<'), Splat('/'), Splat('b'), Splat('h'),  Splat('r'), Splat('e'),
              Splat('i'), Splat('m'), Splat('g'), Splat(0x20), {}};
  for (size_t j = 0; j < 3 && j < marker.size(); ++j)
    k.probe[j] = Splat(marker[j]);
  return k;
}

__attribute__((target("avx2"))) inline __m256i Is(__m256i v, __m256i c) {
  return _mm256_cmpeq_epi8(v, c);
}

// The test of StopBits16 over 32 positions, for processors with AVX2.
template <size_t kProbe>
__attribute__((target("avx2"))) inline unsigned StopBits32(const char* at, const Avx2Bytes& k) {
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2));
  const __m256i lower2 = _mm256_or_si256(v2, k.case_bit);
  __m256i hit = _mm256_and_si256(_mm256_and_si256(Is(v0, k.lt), Is(v1, k.slash)), Is(lower2, k.b));
  hit = _mm256_or_si256(
      hit,
      _mm256_or_si256(_mm256_and_si256(_mm256_and_si256(Is(v0, k.h), Is(v1, k.r)), Is(v2, k.e)),
                      _mm256_and_si256(_mm256_and_si256(Is(v0, k.i), Is(v1, k.m)), Is(v2, k.g))));
  if constexpr (kProbe > 0) {
    __m256i first = Is(v0, k.probe[0]);
    if constexpr (kProbe > 1)
      first = _mm256_and_si256(first, Is(v1, k.probe[1]));
    if constexpr (kProbe > 2)
      first = _mm256_and_si256(first, Is(v2, k.probe[2]));
    hit = _mm256_or_si256(hit, first);
  }
  return static_cast<unsigned>(_mm256_movemask_epi8(hit));
}

template <size_t kProbe>
__attribute__((target("avx2"))) inline uint64_t StopBits64Avx2(const char* at, const Avx2Bytes& k) {
  return StopBits32<kProbe>(at, k) | static_cast<uint64_t>(StopBits32<kProbe>(at + 32, k)) << 32;
}

template <size_t kProbe>
__attribute__((target("avx2"))) void FillAvx2Probe(const char* text, size_t from, size_t to,
                                                   size_t length, std::string_view marker,
                                                   uint64_t* bits) {
  const Avx2Bytes k = MakeAvx2Bytes(marker);
  size_t q = from;
  for (const size_t whole = WholeBlocksEnd(from, to, length); q < whole; q += 64, ++bits)
    *bits = StopBits64Avx2<kProbe>(text + q, k);
  for (; q < to; q += 64, ++bits) {
    *bits = PaddedBlockBits(text, q, to, length, marker,
                            [&k](const char* at) { return StopBits64Avx2<kProbe>(at, k); });
  }
}

void FillAvx2(const char* text, size_t from, size_t to, size_t length, std::string_view marker,
              uint64_t* bits) {
  static constexpr stop_finder_internal::FillFn kByProbe[] = {&FillAvx2Probe<0>, &FillAvx2Probe<1>,
                                                              &FillAvx2Probe<2>, &FillAvx2Probe<3>};
  kByProbe[MarkerProbe(marker)](text, from, to, length, marker, bits);
}
#endif

}  // namespace

namespace stop_finder_internal {
// A path the processor lacks is never chosen; its place holds the next slower finder.
const FillFn kFinders[3] = {
    &FillScalar,
#if defined(__SSE2__)
    &FillSse2,
#else
    &FillScalar,
#endif
#if defined(QB_SIMD_AVX2)
    &FillAvx2,
#elif defined(__SSE2__)
    &FillSse2,
#else
    &FillScalar,
#endif
};
}  // namespace stop_finder_internal

}  // namespace rewrite
