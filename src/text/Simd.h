// The processor's vector paths, checked once for the whole program: the stop finder, the line
// scan and the line-break conversion all take the path chosen here. Each path gives the same
// results; tests, benchmarks and fuzzers force each in turn to check them all.
#pragma once

#include <atomic>
#include <string_view>

// Defined where this build holds the AVX2 code (chosen at run time, where the processor has it).
#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
#define QB_SIMD_AVX2 1
#endif

namespace text {

// Byte by byte, 16 bytes at a time with SSE2, 32 at a time with AVX2. Code with no byte-by-byte
// form (the line scan's lowercasing and counting, the break conversion) takes SSE2 on kScalar.
enum class SimdPath { kScalar, kSse2, kAvx2 };

inline constexpr SimdPath kSimdPaths[] = {SimdPath::kScalar, SimdPath::kSse2, SimdPath::kAvx2};

// "Scalar", "Sse2" or "Avx2".
std::string_view SimdPathName(SimdPath path);

// Whether this build has the path and the processor can run it. AVX2 asks for everything the
// AVX2 code uses: AVX2 and POPCNT.
bool SimdPathAvailable(SimdPath path);

// The fastest available path: the one taken unless another is forced.
SimdPath BestSimdPath();

// Makes every later scan and load in the process take `path`. Refused, with false and nothing
// changed, when the path is not available.
bool ForceSimdPath(SimdPath path);

namespace simd_internal {
// The chosen path as its number, or -1 before the first use settles on the best.
extern std::atomic<int> chosen;
SimdPath SettleOnBest();
}  // namespace simd_internal

// The path taken now: the forced one, or else the best.
inline SimdPath ChosenSimdPath() {
  const int path = simd_internal::chosen.load(std::memory_order_relaxed);
  return path >= 0 ? static_cast<SimdPath>(path) : simd_internal::SettleOnBest();
}

}  // namespace text
