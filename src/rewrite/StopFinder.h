// Where the line scan, outside a link region, may have to stop: the bytes where "href", "img",
// "</body>" or the marker may begin. Every other byte the scan passes over unchanged, so it
// jumps from one possible stop to the next.
//
// There are three ways of finding the next one: byte by byte, 16 positions at a time with SSE2,
// and 32 at a time with AVX2. They give the same answer. The scan takes the fastest the
// processor has; tests and fuzzers force each in turn to check them all.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

namespace rewrite {

enum class StopPath { kScalar, kSse2, kAvx2 };

inline constexpr StopPath kStopPaths[] = {StopPath::kScalar, StopPath::kSse2, StopPath::kAvx2};

// "Scalar", "Sse2" or "Avx2".
std::string_view StopPathName(StopPath path);

// Whether this build has the path and the processor can run it.
bool StopPathAvailable(StopPath path);

// The fastest available path: the one the scan takes unless another is forced.
StopPath BestStopPath();

// Makes every later scan in the process take `path`. Refused, with false and nothing changed,
// when the path is not available.
bool ForceStopPath(StopPath path);

namespace stop_finder_internal {
using NextStopFn = size_t (*)(const char* line, size_t p, size_t length, std::string_view marker);
// Chosen on the first call, or by ForceStopPath.
extern std::atomic<NextStopFn> next_stop;
}  // namespace stop_finder_internal

// The first position from p on where the scan may stop, or `length`: where "href", "img" or
// "</b" (any case) begins, or the first three bytes of the marker (all of a shorter one).
inline size_t NextStop(const char* line, size_t p, size_t length, std::string_view marker) {
  return stop_finder_internal::next_stop.load(std::memory_order_relaxed)(line, p, length, marker);
}

}  // namespace rewrite
