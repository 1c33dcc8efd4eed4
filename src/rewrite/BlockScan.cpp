#include "rewrite/BlockScan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "text/Ascii.h"

namespace rewrite {

namespace {

#if defined(QB_SIMD_AVX2)

// The bytes a block's test reads: its 64 and the three after them ("href" from its last
// position).
constexpr size_t kReach = 67;
// The zero-padded copy of a text's last bytes: a block and what the test reads after it,
// rounded up to whole vectors.
constexpr size_t kPadded = 96;

// A block's positions as bits (bit j for the position 64 * block + j).
struct Bits {
  uint64_t open = 0;  // where "href" or "img" begins
  uint64_t gt = 0;    // where a ">" is
  // Whether body or marker may have a bit set; when false, both are 0.
  bool maybe_cut = false;
  uint64_t body = 0;    // where "<" is followed, one byte on, by "b" or "B"
  uint64_t marker = 0;  // where the marker's first (up to two) bytes are
};

bool MarkerAt(const char* at, size_t left, std::string_view marker) {
  return left >= marker.size() && std::memcmp(at, marker.data(), marker.size()) == 0;
}

bool BodyCloseAt(const char* at, size_t left) {
  return text::StartsIgnoringCase(std::string_view(at, left), 0, "</body>");
}

// The bytes the vector tests compare with, each repeated over 32 bytes. They are read from memory
// by the compares themselves: held in registers, they would leave too few for the block's own
// vectors.
struct alignas(32) Row {
  char bytes[32];
};

constexpr Row Repeat(char c) {
  Row row{};
  for (char& b : row.bytes)
    b = c;
  return row;
}

// Byte j of a vector of 0xFF where the bits of a mask are set: the mask's bits 1, 2, 4, ...
constexpr Row BitOfByte() {
  Row row{};
  for (size_t j = 0; j < 32; ++j)
    row.bytes[j] = static_cast<char>(1u << (j % 8));
  return row;
}

// Byte j of a vector of a 32-bit mask repeated takes the mask's byte j / 8 (each
// 16-byte lane holds the mask twice).
constexpr Row MaskByteOf() {
  Row row{};
  for (size_t j = 0; j < 32; ++j)
    row.bytes[j] = static_cast<char>(j / 8);
  return row;
}

struct Table {
  Row h, r, e, f, i, m, g, gt, lt, b, case_bit, shift, below, bit, spread;
};

constexpr Table kTable{Repeat('h'), Repeat('r'), Repeat('e'), Repeat('f'), Repeat('i'), Repeat('m'),
                       Repeat('g'), Repeat('>'), Repeat('<'), Repeat('b'), Repeat(0x20),
                       // A to Z are the bytes that, less 'A' + 128, are below -128 + 26 as signed
                       // bytes.
                       Repeat(static_cast<char>('A' + 128 - 256)),
                       Repeat(static_cast<char>(-128 + 26)), BitOfByte(), MaskByteOf()};

// The table, its bytes hidden from the optimizer: knowing them, it would build each vector anew
// in every block from an immediate (three instructions) rather than compare with memory.
inline const Table* HiddenTable() {
  const Table* table = &kTable;
  __asm__("" : "+r"(table));
  return table;
}

// Everything from here to the end of the namespace is compiled for AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif

// AVX2: two vectors of 32 bytes a block.
namespace avx2 {

inline __m256i Row32(const Row& row) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(row.bytes));
}

struct Consts {
  const Table* table;
  __m256i probe[2];
};

inline Consts MakeConsts(std::string_view marker) {
  Consts k{HiddenTable(), {}};
  for (size_t j = 0; j < 2 && j < marker.size(); ++j)
    k.probe[j] = _mm256_set1_epi8(marker[j]);
  return k;
}

inline __m256i Is(__m256i v, const Row& c) {
  return _mm256_cmpeq_epi8(v, Row32(c));
}

inline __m256i Load(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

struct Tests {
  __m256i open, gt, body, marker;
};

template <size_t kProbe>
inline Tests Test32(const char* at, const Consts& k) {
  const __m256i v0 = Load(at), v1 = Load(at + 1), v2 = Load(at + 2), v3 = Load(at + 3);
  const Table& t = *k.table;
  Tests out;
  const __m256i href = _mm256_and_si256(_mm256_and_si256(Is(v0, t.h), Is(v1, t.r)),
                                        _mm256_and_si256(Is(v2, t.e), Is(v3, t.f)));
  const __m256i img = _mm256_and_si256(_mm256_and_si256(Is(v0, t.i), Is(v1, t.m)), Is(v2, t.g));
  out.open = _mm256_or_si256(href, img);
  out.gt = Is(v0, t.gt);
  // "<?b" or "<?B": each possible cut is checked one by one, so the "/" is left to that check,
  // and the test spends a compare less. Such tags are few: "</b>", "</body>", "<tbody>".
  out.body = _mm256_and_si256(Is(v0, t.lt), Is(_mm256_or_si256(v2, Row32(t.case_bit)), t.b));
  out.marker = _mm256_setzero_si256();
  if constexpr (kProbe > 0) {
    out.marker = _mm256_cmpeq_epi8(v0, k.probe[0]);
    if constexpr (kProbe > 1)
      out.marker = _mm256_and_si256(out.marker, _mm256_cmpeq_epi8(v1, k.probe[1]));
  }
  return out;
}

inline uint64_t Mask(__m256i low, __m256i high) {
  return static_cast<uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(low))) |
         static_cast<uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(high))) << 32;
}

template <size_t kProbe>
[[gnu::always_inline]] inline Bits Classify(const char* at, const Consts& k) {
  const Tests low = Test32<kProbe>(at, k), high = Test32<kProbe>(at + 32, k);
  Bits bits;
  bits.open = Mask(low.open, high.open);
  bits.gt = Mask(low.gt, high.gt);
  const __m256i any = _mm256_or_si256(_mm256_or_si256(low.body, low.marker),
                                      _mm256_or_si256(high.body, high.marker));
  if (!_mm256_testz_si256(any, any)) {
    bits.maybe_cut = true;
    bits.body = Mask(low.body, high.body);
    bits.marker = Mask(low.marker, high.marker);
  }
  return bits;
}

// The 32 bytes of 0xFF where the 32 bits are set, and 0 elsewhere.
inline __m256i Expand32(uint32_t bits, const Table& t) {
  const __m256i x = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), Row32(t.spread));
  return Is(_mm256_and_si256(x, Row32(t.bit)), t.bit);
}

inline void Lower32(char* at, uint32_t bits, const Table& t) {
  __m256i* p = reinterpret_cast<__m256i*>(at);
  const __m256i v = _mm256_loadu_si256(p);
  __m256i upper = _mm256_cmpgt_epi8(Row32(t.below), _mm256_sub_epi8(v, Row32(t.shift)));
  if (bits != ~uint32_t{0})
    upper = _mm256_and_si256(upper, Expand32(bits, t));
  _mm256_storeu_si256(p, _mm256_or_si256(v, _mm256_and_si256(upper, Row32(t.case_bit))));
}

inline void LowerMasked(char* at, uint64_t bits, const Consts& k) {
  if (static_cast<uint32_t>(bits) != 0)
    Lower32(at, static_cast<uint32_t>(bits), *k.table);
  if ((bits >> 32) != 0)
    Lower32(at + 32, static_cast<uint32_t>(bits >> 32), *k.table);
}

// Takes the block at `q` on: finds its link regions, its cut if it has one, and lowercases the
// region letters before the cut in `block` (the text itself, or the padded copy of its end).
// `carry` is 1 when a region runs on from the block before, and becomes 1 when one runs on to
// the next. A hit has position 0 when the block holds no cut.
[[gnu::always_inline]] inline LineHit Step(const Bits& bits, const char* text, size_t q,
                                           size_t length, std::string_view marker, uint64_t& carry,
                                           bool lower, char* block, const Consts& k) {
  // Adding the opening positions to the positions that are no ">" carries a 1 from each opening
  // up to the next ">": the carry into each position is whether it lies in a region.
  const uint64_t not_gt = ~bits.gt;
  uint64_t sum, total;
  const bool over = __builtin_add_overflow(not_gt, bits.open, &sum);
  const bool over_again = __builtin_add_overflow(sum, carry, &total);
  carry = static_cast<uint64_t>(over | over_again);
  const uint64_t region = total ^ not_gt ^ bits.open;
  uint64_t lowered = region;
  LineHit hit;
  if (bits.maybe_cut) {
    for (uint64_t stops = (bits.body & ~region) | bits.marker; stops != 0; stops &= stops - 1) {
      const size_t j = static_cast<size_t>(__builtin_ctzll(stops));
      const size_t at = q + j;
      const uint64_t bit = uint64_t{1} << j;
      if ((bits.marker & bit) != 0 && MarkerAt(text + at, length - at, marker)) {
        hit = {at + 1, CutReason::kMarker};
      } else if ((bits.body & ~region & bit) != 0 && BodyCloseAt(text + at, length - at)) {
        hit = {at + 1, CutReason::kBodyTag};
      } else {
        continue;
      }
      lowered &= bit - 1;
      break;
    }
  }
  if (lower && lowered != 0)
    LowerMasked(block, lowered, k);
  return hit;
}

template <size_t kProbe>
LineHit ScanBlocks(char* text, size_t length, std::string_view marker, bool lower) {
  const Consts k = MakeConsts(marker);
  uint64_t carry = 0;
  size_t q = 0;
  if (length >= kReach) {
    for (const size_t last = length - kReach; q <= last; q += 64) {
      const LineHit hit =
          Step(Classify<kProbe>(text + q, k), text, q, length, marker, carry, lower, text + q, k);
      if (hit.position != 0)
        return hit;
    }
  }
  // The last blocks, where fewer bytes are left than a block reads: each in a zero-padded copy,
  // with the bits of the positions past the end cleared (a marker may hold NUL bytes).
  for (; q < length; q += 64) {
    alignas(32) char padded[kPadded] = {};
    std::memcpy(padded, text + q, std::min(length - q, kReach));
    const size_t n = std::min<size_t>(length - q, 64);
    const uint64_t inside = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    Bits bits = Classify<kProbe>(padded, k);
    bits.open &= inside;
    bits.gt &= inside;
    bits.body &= inside;
    bits.marker &= inside;
    const LineHit hit = Step(bits, text, q, length, marker, carry, lower, padded, k);
    std::memcpy(text + q, padded, n);
    if (hit.position != 0)
      return hit;
  }
  return {};
}

LineHit Scan(char* text, size_t length, std::string_view marker, bool lower) {
  // The marker's first two bytes tell where it may begin, as the body tag's "<" and "b" do;
  // the rest is compared at each such place.
  switch (std::min<size_t>(marker.size(), 2)) {
    case 0:
      return ScanBlocks<0>(text, length, marker, lower);
    case 1:
      return ScanBlocks<1>(text, length, marker, lower);
    default:
      return ScanBlocks<2>(text, length, marker, lower);
  }
}

}  // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // QB_SIMD_AVX2

}  // namespace

BlockScanFn BlockScanOf(text::SimdPath path) {
#if defined(QB_SIMD_AVX2)
  if (path == text::SimdPath::kAvx2)
    return &avx2::Scan;
#endif
  (void)path;
  return nullptr;
}

}  // namespace rewrite
