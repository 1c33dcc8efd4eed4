/*
 * Keeps the chosen vector path as a number in one atomic. The first reader to find it at -1
 * settles on the best available path, while forcing a path stores it only after the same
 * availability check.
 */
#include "text/Simd.h"

namespace text {

namespace {

bool ProcessorHasAvx2() {
#if defined(QB_SIMD_AVX2)
  // The first check may come while static objects are built, before the C runtime has looked
  // at the processor.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

}  // namespace

namespace simd_internal {

// Set at compile time, so static objects built earlier in other files already find -1 here.
constinit std::atomic<int> chosen{-1};

SimdPath SettleOnBest() {
  int unset = -1;
  // Swaps only while the value is still -1, so a path forced meanwhile by another thread stays,
  // and the load below returns it.
  chosen.compare_exchange_strong(unset, static_cast<int>(BestSimdPath()),
                                 std::memory_order_relaxed);
  return static_cast<SimdPath>(chosen.load(std::memory_order_relaxed));
}

}  // namespace simd_internal

std::string_view SimdPathName(SimdPath path) {
  switch (path) {
    case SimdPath::kScalar:
      return "Scalar";
    case SimdPath::kSse2:
      return "Sse2";
    case SimdPath::kAvx2:
      return "Avx2";
  }
  return "?";
}

bool SimdPathAvailable(SimdPath path) {
  switch (path) {
    case SimdPath::kScalar:
      return true;
    case SimdPath::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case SimdPath::kAvx2: {
      static const bool available = ProcessorHasAvx2();
      return available;
    }
  }
  return false;
}

SimdPath BestSimdPath() {
  for (SimdPath path : {SimdPath::kAvx2, SimdPath::kSse2}) {
    if (SimdPathAvailable(path))
      return path;
  }
  return SimdPath::kScalar;
}

bool ForceSimdPath(SimdPath path) {
  if (!SimdPathAvailable(path))
    return false;
  simd_internal::chosen.store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

}  // namespace text
