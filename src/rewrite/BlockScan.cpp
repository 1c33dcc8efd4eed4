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

#if defined(__SSE2__)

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
  uint64_t body = 0;    // where "</b" (any case) begins
  uint64_t marker = 0;  // where the marker's first (up to three) bytes are
};

bool MarkerAt(const char* at, size_t left, std::string_view marker) {
  return left >= marker.size() && std::memcmp(at, marker.data(), marker.size()) == 0;
}

bool BodyCloseAt(const char* at, size_t left) {
  return text::StartsIgnoringCase(std::string_view(at, left), 0, "</body>");
}

// The bytes the vector tests compare with, each repeated over 32 bytes (the SSE2 tests take the
// first 16). They are read from memory by the compares themselves: held in registers, they
// would leave too few for the block's own vectors.
struct alignas(32) Row {
  char bytes[32];
};

constexpr Row Repeat(char c) {
  Row row{};
  for (char& b : row.bytes)
    b = c;
  return row;
}

// Row j % 8 of a vector of 0xFF where the bits of a mask are set: the mask's bits 1, 2, 4, ...
constexpr Row BitOfByte() {
  Row row{};
  for (size_t j = 0; j < 32; ++j)
    row.bytes[j] = static_cast<char>(1u << (j % 8));
  return row;
}

// For AVX2: byte j of a vector of a 32-bit mask repeated takes the mask's byte j / 8 (each
// 16-byte lane holds the mask twice).
constexpr Row MaskByteOf() {
  Row row{};
  for (size_t j = 0; j < 32; ++j)
    row.bytes[j] = static_cast<char>(j / 8);
  return row;
}

struct Table {
  Row h, r, e, f, i, m, g, gt, lt, slash, b, case_bit, shift, below, bit, spread;
};

constexpr Table kTable{Repeat('h'), Repeat('r'), Repeat('e'), Repeat('f'), Repeat('i'), Repeat('m'),
                       Repeat('g'), Repeat('>'), Repeat('<'), Repeat('/'), Repeat('b'),
                       Repeat(0x20),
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

// SSE2: four vectors of 16 bytes a block.
namespace sse2 {

inline __m128i Row16(const Row& row) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(row.bytes));
}

// The compare bytes: the table, and the marker's first bytes, each repeated.
struct Consts {
  const Table* table;
  __m128i probe[3];
};

inline Consts MakeConsts(std::string_view marker) {
  Consts k{HiddenTable(), {}};
  for (size_t j = 0; j < 3 && j < marker.size(); ++j)
    k.probe[j] = _mm_set1_epi8(marker[j]);
  return k;
}

inline __m128i Is(__m128i v, const Row& c) {
  return _mm_cmpeq_epi8(v, Row16(c));
}

inline __m128i Load(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The tests of 16 positions, as bytes of 0 or 0xFF.
struct Tests {
  __m128i open, gt, body, marker;
};

template <size_t kProbe>
inline Tests Test16(const char* at, const Consts& k) {
  const __m128i v0 = Load(at), v1 = Load(at + 1), v2 = Load(at + 2), v3 = Load(at + 3);
  const Table& t = *k.table;
  Tests out;
  const __m128i href = _mm_and_si128(_mm_and_si128(Is(v0, t.h), Is(v1, t.r)),
                                     _mm_and_si128(Is(v2, t.e), Is(v3, t.f)));
  const __m128i img = _mm_and_si128(_mm_and_si128(Is(v0, t.i), Is(v1, t.m)), Is(v2, t.g));
  out.open = _mm_or_si128(href, img);
  out.gt = Is(v0, t.gt);
  // "</b" and "</B" alike: setting bit 0x20 makes "B" "b".
  out.body = _mm_and_si128(_mm_and_si128(Is(v0, t.lt), Is(v1, t.slash)),
                           Is(_mm_or_si128(v2, Row16(t.case_bit)), t.b));
  out.marker = _mm_setzero_si128();
  if constexpr (kProbe > 0) {
    out.marker = _mm_cmpeq_epi8(v0, k.probe[0]);
    if constexpr (kProbe > 1)
      out.marker = _mm_and_si128(out.marker, _mm_cmpeq_epi8(v1, k.probe[1]));
    if constexpr (kProbe > 2)
      out.marker = _mm_and_si128(out.marker, _mm_cmpeq_epi8(v2, k.probe[2]));
  }
  return out;
}

inline uint64_t Mask(__m128i a, __m128i b, __m128i c, __m128i d) {
  return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
         static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16 |
         static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(c))) << 32 |
         static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(d))) << 48;
}

template <size_t kProbe>
[[gnu::always_inline]] inline Bits Classify(const char* at, const Consts& k) {
  const Tests t0 = Test16<kProbe>(at, k), t1 = Test16<kProbe>(at + 16, k),
              t2 = Test16<kProbe>(at + 32, k), t3 = Test16<kProbe>(at + 48, k);
  Bits bits;
  bits.open = Mask(t0.open, t1.open, t2.open, t3.open);
  bits.gt = Mask(t0.gt, t1.gt, t2.gt, t3.gt);
  const __m128i any = _mm_or_si128(
      _mm_or_si128(_mm_or_si128(t0.body, t0.marker), _mm_or_si128(t1.body, t1.marker)),
      _mm_or_si128(_mm_or_si128(t2.body, t2.marker), _mm_or_si128(t3.body, t3.marker)));
  if (_mm_movemask_epi8(any) != 0) {
    bits.maybe_cut = true;
    bits.body = Mask(t0.body, t1.body, t2.body, t3.body);
    bits.marker = Mask(t0.marker, t1.marker, t2.marker, t3.marker);
  }
  return bits;
}

// The 16 bytes of 0xFF where the 16 bits are set, and 0 elsewhere.
inline __m128i Expand16(unsigned bits, const Table& t) {
  __m128i x = _mm_cvtsi32_si128(static_cast<int>(bits));
  x = _mm_unpacklo_epi8(x, x);   // b0 b0 b1 b1
  x = _mm_unpacklo_epi16(x, x);  // b0 x4, b1 x4
  x = _mm_unpacklo_epi32(x, x);  // b0 x8, b1 x8
  return Is(_mm_and_si128(x, Row16(t.bit)), t.bit);
}

inline void Lower16(char* at, unsigned bits, const Table& t) {
  __m128i* p = reinterpret_cast<__m128i*>(at);
  const __m128i v = _mm_loadu_si128(p);
  __m128i upper = _mm_cmplt_epi8(_mm_sub_epi8(v, Row16(t.shift)), Row16(t.below));
  if (bits != 0xFFFF)
    upper = _mm_and_si128(upper, Expand16(bits, t));
  _mm_storeu_si128(p, _mm_or_si128(v, _mm_and_si128(upper, Row16(t.case_bit))));
}

inline void LowerMasked(char* at, uint64_t bits, const Consts& k) {
  for (int part = 0; part < 4; ++part, at += 16, bits >>= 16) {
    if ((bits & 0xFFFF) != 0)
      Lower16(at, static_cast<unsigned>(bits & 0xFFFF), *k.table);
  }
}

#include "rewrite/BlockScanLoop.inc"

}  // namespace sse2

#endif  // __SSE2__

#if defined(QB_SIMD_AVX2)
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")

// AVX2: two vectors of 32 bytes a block.
namespace avx2 {

inline __m256i Row32(const Row& row) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(row.bytes));
}

struct Consts {
  const Table* table;
  __m256i probe[3];
};

inline Consts MakeConsts(std::string_view marker) {
  Consts k{HiddenTable(), {}};
  for (size_t j = 0; j < 3 && j < marker.size(); ++j)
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
  out.body = _mm256_and_si256(_mm256_and_si256(Is(v0, t.lt), Is(v1, t.slash)),
                              Is(_mm256_or_si256(v2, Row32(t.case_bit)), t.b));
  out.marker = _mm256_setzero_si256();
  if constexpr (kProbe > 0) {
    out.marker = _mm256_cmpeq_epi8(v0, k.probe[0]);
    if constexpr (kProbe > 1)
      out.marker = _mm256_and_si256(out.marker, _mm256_cmpeq_epi8(v1, k.probe[1]));
    if constexpr (kProbe > 2)
      out.marker = _mm256_and_si256(out.marker, _mm256_cmpeq_epi8(v2, k.probe[2]));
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

#include "rewrite/BlockScanLoop.inc"

}  // namespace avx2

#pragma GCC pop_options
#endif  // QB_SIMD_AVX2

}  // namespace

BlockScanFn BlockScanOf(text::SimdPath path) {
  switch (path) {
    case text::SimdPath::kScalar:
      return nullptr;
    case text::SimdPath::kSse2:
#if defined(__SSE2__)
      return &sse2::Scan;
#else
      return nullptr;
#endif
    case text::SimdPath::kAvx2:
#if defined(QB_SIMD_AVX2)
      return &avx2::Scan;
#elif defined(__SSE2__)
      return &sse2::Scan;
#else
      return nullptr;
#endif
  }
  return nullptr;
}

}  // namespace rewrite
