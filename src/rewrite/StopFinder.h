// Where the line scan, outside a link region, may have to stop: the bytes where "href", "img",
// "</body>" or the marker may begin. Every other byte the scan passes over unchanged, so it
// jumps from one possible stop to the next.
//
// The possible stops are found for blocks of 64 positions at a time, as one bit per position,
// and the scan walks the bits without going back to the finder until the blocks it has are
// used up. There are three ways of finding a block's bits: byte by byte, 16 positions at a time
// with SSE2, and 32 at a time with AVX2. They give the same bits. The scan takes the path of
// text::ChosenSimdPath, which tests and fuzzers force to each in turn to check them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/Simd.h"

namespace rewrite {

namespace stop_finder_internal {
// Positions the finder fills in one call: enough to pay for the call, few enough that little is
// wasted when a long link region or the cut leaves the rest unused.
inline constexpr size_t kBlocks = 64;

// Sets bits[k / 64] bit k % 64 for each position from + k below `to` where the scan may stop,
// and clears the others; `to` is at most `length`, the end of the text, and the finder reads
// nothing at or after it.
using FillFn = void (*)(const char* text, size_t from, size_t to, size_t length,
                        std::string_view marker, uint64_t* bits);
// The finder of each text::SimdPath, by its number.
extern const FillFn kFinders[3];
}  // namespace stop_finder_internal

// The possible stops of one text, handed out in order. Each is exact: where "href", "img" or
// "</b" (any case) begins, or the first three bytes of the marker (all of a shorter one).
class StopCursor {
 public:
  StopCursor(const char* text, size_t length, std::string_view marker)
      : text_(text),
        length_(length),
        marker_(marker),
        fill_(stop_finder_internal::kFinders[static_cast<size_t>(text::ChosenSimdPath())]) {}

  // The first possible stop from p on, or the text's length.
  size_t Next(size_t p) {
    while (p < length_) {
      if (p < base_ || p >= end_)
        Refill(p);
      size_t block = (p - base_) / 64;
      uint64_t bits = bits_[block] & (~uint64_t{0} << ((p - base_) % 64));
      const size_t blocks = (end_ - base_ + 63) / 64;
      for (;;) {
        if (bits != 0)
          return base_ + block * 64 + static_cast<size_t>(__builtin_ctzll(bits));
        if (++block == blocks)
          break;
        bits = bits_[block];
      }
      p = end_;
    }
    return length_;
  }

 private:
  void Refill(size_t from) {
    base_ = from;
    end_ = length_ - from < 64 * stop_finder_internal::kBlocks
               ? length_
               : from + 64 * stop_finder_internal::kBlocks;
    fill_(text_, base_, end_, length_, marker_, bits_);
  }

  const char* text_;
  size_t length_;
  std::string_view marker_;
  stop_finder_internal::FillFn fill_;
  size_t base_ = 0, end_ = 0;  // the positions bits_ stands for
  uint64_t bits_[stop_finder_internal::kBlocks];
};

// The first position from p on where the scan may stop, or `length`: one cursor's first stop.
inline size_t NextStop(const char* line, size_t p, size_t length, std::string_view marker) {
  return StopCursor(line, length, marker).Next(p);
}

}  // namespace rewrite
