#include "text/CrLf.h"

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "text/LineBreaks.h"
#include "text/Simd.h"

namespace text {

namespace {

// Whether every line break in s is CR LF: each LF comes right after a CR, and each CR right
// before an LF.
bool AllBreaksCrLfSse2(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  unsigned after_cr = 0;  // 1 when the byte before p is CR
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
    const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    if (lfs != (((crs << 1) | after_cr) & 0xFFFFu))
      return false;
    after_cr = crs >> 15;
  }
#endif
  for (; p < end; ++p) {
    if ((*p == '\n') != (after_cr != 0))
      return false;
    after_cr = *p == '\r' ? 1 : 0;
  }
  return after_cr == 0;
}

// The number of bytes the text grows by when its breaks are made CR LF: one for each lone CR
// and each lone LF. With the bits of a block's CRs and LFs, the LFs that end a CR LF are those
// whose bit follows a CR's.
template <unsigned (*kBits)(const char* at, char c)>
[[gnu::always_inline]] inline size_t LoneBreaksBy32(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  size_t grows = 0;
  unsigned after_cr = 0;
  for (; end - p >= 32; p += 32) {
    const unsigned crs = kBits(p, '\r'), lfs = kBits(p, '\n');
    const unsigned pairs = lfs & ((crs << 1) | after_cr);
    grows += static_cast<size_t>(__builtin_popcount(crs) + __builtin_popcount(lfs)) -
             2 * static_cast<size_t>(__builtin_popcount(pairs));
    after_cr = crs >> 31;
  }
  for (; p < end; ++p) {
    const bool cr = *p == '\r', lf = *p == '\n';
    grows += (cr ? 1 : 0) + (lf && !after_cr ? 1 : 0) - (lf && after_cr ? 1 : 0);
    after_cr = cr ? 1 : 0;
  }
  return grows;
}

// The text's first n bytes, now followed by `grows` more, with every break made CR LF. It works
// from the end, so that nothing is read after it has been overwritten: the bytes move up by the
// growth still to come, each lone CR or LF becomes CR LF, and once no growth is to come the rest
// is where it belongs. A CR LF is moved as it is, so a block of 32 bytes without a lone break
// moves whole. A block with one moves whole too where the growth to come leaves room below it
// for its other bytes, which the bytes moved later overwrite.
template <unsigned (*kBits)(const char* at, char c), void (*kMove32)(char* to, const char* from)>
[[gnu::always_inline]] inline void ExpandBreaksBy32(char* text, size_t n, size_t grows) {
  size_t src = n, dst = n + grows;
  bool lf_at_src = false;  // whether the byte that was at src is LF
  while (dst != src && src > 32) {
    const char* block = text + src - 32;
    const unsigned crs = kBits(block, '\r'), lfs = kBits(block, '\n');
    const unsigned lone = (crs | lfs) == 0
                              ? 0
                              : (lfs & ~((crs << 1) | (block[-1] == '\r' ? 1u : 0u))) |
                                    (crs & ~((lfs >> 1) | (lf_at_src ? 1u << 31 : 0u)));
    if (lone == 0 || dst - src >= 32)
      kMove32(text + dst - 32, block);
    if (lone == 0) {
      lf_at_src = (lfs & 1) != 0;
      src -= 32;
      dst -= 32;
      continue;
    }
    const size_t at = src - 32 + static_cast<size_t>(31 - __builtin_clz(lone));
    const size_t run = src - at - 1;
    if (dst - src < 32)
      std::memmove(text + dst - run, text + at + 1, run);
    lf_at_src = text[at] == '\n';
    src = at;
    dst -= run + 2;
    text[dst] = '\r';
    text[dst + 1] = '\n';
  }
  // The first bytes, one at a time.
  while (dst != src && src > 0) {
    const char c = text[--src];
    const bool lone =
        (c == '\n' && !(src > 0 && text[src - 1] == '\r')) || (c == '\r' && !lf_at_src);
    if (lone) {
      dst -= 2;
      text[dst] = '\r';
      text[dst + 1] = '\n';
    } else {
      text[--dst] = c;
    }
    lf_at_src = c == '\n';
  }
}

// Copies 32 bytes, all read before any is written, so that the two places may overlap
// (memmove would be a call).
void Move32Sse2(char* to, const char* from) {
#if defined(__SSE2__)
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), high);
#else
  std::memmove(to, from, 32);
#endif
}

// The bits of the 32 bytes from `at` that are c.
unsigned BitsSse2(const char* at, char c) {
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi8(c);
  const auto half = [&](const char* h) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), v)));
  };
  return half(at) | half(at + 16) << 16;
#else
  unsigned bits = 0;
  for (unsigned k = 0; k < 32; ++k)
    bits |= (at[k] == c ? 1u : 0u) << k;
  return bits;
#endif
}

size_t LoneBreaksSse2(std::string_view s) {
  return LoneBreaksBy32<&BitsSse2>(s);
}

void ExpandBreaksSse2(char* text, size_t n, size_t grows) {
  ExpandBreaksBy32<&BitsSse2, &Move32Sse2>(text, n, grows);
}

#if defined(QB_SIMD_AVX2)
__attribute__((target("avx2"))) inline void Move32Avx2(char* to, const char* from) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
}

__attribute__((target("avx2"))) inline unsigned BitsAvx2(const char* at, char c) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))));
}

// The count of LoneBreaksBy32 in one pass, 64 bytes a step, with no early end: a text whose
// breaks are all CR LF is the one that grows by nothing. A lone LF is an LF whose byte before is
// no CR, and a lone CR a CR whose byte after is no LF; so each lone break is one place where
// "this byte is LF" and "the byte before is CR" differ, or an LF that starts the text, or a CR
// that ends it. The places are summed in byte counters as in a count of LFs.
__attribute__((target("avx2"))) size_t LoneBreaksAvx2(std::string_view s) {
  const char* t = s.data();
  const size_t n = s.size();
  if (n < 65)
    return LoneBreaksSse2(s);
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  const auto differ = [&](size_t k) __attribute__((target("avx2"))) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + k));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + k - 1));
    return _mm256_xor_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(before, cr));
  };
  size_t grows = (t[0] == '\n' ? 1 : 0) + (t[n - 1] == '\r' ? 1 : 0);
  size_t k = 1;
  while (n - k >= 64) {
    // A counter gains at most 2 a step: 120 steps stay within a byte.
    __m256i lanes = zero;
    for (int steps = 0; steps < 120 && n - k >= 64; ++steps, k += 64)
      lanes = _mm256_sub_epi8(_mm256_sub_epi8(lanes, differ(k)), differ(k + 32));
    const __m256i sums = _mm256_sad_epu8(lanes, zero);
    grows += static_cast<size_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<size_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<size_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<size_t>(_mm256_extract_epi64(sums, 3));
  }
  for (; k < n; ++k)
    grows += (t[k] == '\n') != (t[k - 1] == '\r') ? 1 : 0;
  return grows;
}

__attribute__((target("avx2"))) void ExpandBreaksAvx2(char* text, size_t n, size_t grows) {
  ExpandBreaksBy32<&BitsAvx2, &Move32Avx2>(text, n, grows);
}

#endif

// all_crlf, where given, is a quicker first check than counting (which is then left out for
// the texts that need no change).
struct BreakFunctions {
  bool (*all_crlf)(std::string_view s);
  size_t (*lone)(std::string_view s);
  void (*expand)(char* text, size_t n, size_t grows);
};

constexpr BreakFunctions kBreaksSse2{&AllBreaksCrLfSse2, &LoneBreaksSse2, &ExpandBreaksSse2};
#if defined(QB_SIMD_AVX2)
constexpr BreakFunctions kBreaksAvx2{nullptr, &LoneBreaksAvx2, &ExpandBreaksAvx2};
#endif

// The functions of the chosen path.
const BreakFunctions& Breaks() {
#if defined(QB_SIMD_AVX2)
  if (ChosenSimdPath() == SimdPath::kAvx2)
    return kBreaksAvx2;
#endif
  return kBreaksSse2;
}

}  // namespace

void MakeBreaksCrLf(std::string& bytes) {
  const BreakFunctions& breaks = Breaks();
  if (breaks.all_crlf != nullptr && breaks.all_crlf(bytes))
    return;
  const size_t n = bytes.size();
  const size_t grows = breaks.lone(bytes);
  if (grows == 0)
    return;
  bytes.resize(n + grows);
  breaks.expand(bytes.data(), n, grows);
}

void AppendWithCrLf(std::string& out, std::string_view s, std::vector<size_t>* starts) {
  out.reserve(out.size() + s.size() + s.size() / 32);
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* brk = FindBreakByte(p, end);
    out.append(p, static_cast<size_t>(brk - p));
    if (brk == end)
      break;
    out.append(kCrLf);
    p = brk + BreakLength(brk, end);
    if (starts && p < end)
      starts->push_back(out.size());
  }
}

bool AllBreaksCrLf(std::string_view s) {
  const BreakFunctions& breaks = Breaks();
  return breaks.all_crlf != nullptr ? breaks.all_crlf(s) : breaks.lone(s) == 0;
}

size_t CrLfGrowth(std::string_view s) {
  return Breaks().lone(s);
}

}  // namespace text
