// What a line break is, for every part of the program: a line ends at CR LF, at a lone CR or
// at a lone LF. A CR LF is one break, not two.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace text {

// The break every line list holds once its text is loaded.
inline constexpr std::string_view kCrLf = "\r\n";

// Whether c is a byte that a break begins with.
constexpr bool IsBreakByte(char c) {
  return c == '\r' || c == '\n';
}

// The first CR or LF in [p, end), or end.
inline const char* FindBreakByte(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const int bits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))))
      return p + __builtin_ctz(static_cast<unsigned>(bits));
  }
#endif
  for (; p < end; ++p) {
    if (IsBreakByte(*p))
      return p;
  }
  return end;
}

// Whether s holds a break, or a part of one.
inline bool HasBreak(std::string_view s) {
  // memchr must not be given the null data of an empty view.
  return !s.empty() && (std::memchr(s.data(), '\r', s.size()) != nullptr ||
                        std::memchr(s.data(), '\n', s.size()) != nullptr);
}

// The length of the break that begins at `brk` (a CR or LF before `end`): 2 for CR LF, else 1.
inline size_t BreakLength(const char* brk, const char* end) {
  return brk[0] == '\r' && brk + 1 < end && brk[1] == '\n' ? 2 : 1;
}

// One break in a text: where it begins and how many bytes it takes (1 or 2).
struct Break {
  size_t at = std::string_view::npos;
  size_t length = 0;
  bool found() const { return at != std::string_view::npos; }
  size_t end() const { return at + length; }  // where the next line begins
};

// The first break from byte `from` on; at is npos when there is none.
inline Break NextBreak(std::string_view s, size_t from) {
  const char* end = s.data() + s.size();
  const char* brk = FindBreakByte(s.data() + from, end);
  if (brk == end)
    return {};
  return {static_cast<size_t>(brk - s.data()), BreakLength(brk, end)};
}

// Line numbers of places in a text, counted forward: each call asks for a place at or after the
// one before.
class LineCounter {
 public:
  explicit LineCounter(std::string_view bytes, long first = 1) : bytes_(bytes), line_(first) {}

  // The line that the byte at `offset` is on; a break is on the line it ends.
  long At(size_t offset) {
    for (;;) {
      if (!known_) {
        next_ = NextBreak(bytes_, from_);
        known_ = true;
      }
      if (!next_.found() || next_.end() > offset)
        return line_;
      ++line_;
      from_ = next_.end();
      known_ = false;
    }
  }

 private:
  std::string_view bytes_;
  long line_;
  size_t from_ = 0;  // where the search for the next break starts
  Break next_;       // the first break from from_ on, once known_
  bool known_ = false;
};

}  // namespace text
