// A deterministic generator of static sites for the benchmarks: realistic pages of a chosen size
// with mixed-case links spread over lines, image tags, the words img and href in plain text,
// Windows-1251 bytes, mixed line ends, the marker in some pages and closing body tags in several
// letter cases. The same seed always gives the same bytes, on any machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sitegen {

// The marker the generated pages carry (in about two pages of three).
inline constexpr std::string_view kMarker = "<!--site counter-->";

// A small, fast generator whose sequence is fixed by its seed (splitmix64).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A number from 0 to n-1 (n > 0).
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  bool Chance(int percent) { return Below(100) < static_cast<size_t>(percent); }

 private:
  uint64_t state_;
};

enum class LineEnds { kCrLf, kLf, kCr, kMixed };

struct PageStyle {
  LineEnds ends = LineEnds::kCrLf;
  bool marker = true;  // the marker comes before the closing body tag
};

// The style that page `index` of a site gets: mostly LF or CR LF, some CR, some mixed.
PageStyle StyleOf(uint64_t seed, size_t index);

// One page of about `size` bytes (never less than its head and tail, about 400 bytes).
std::string Page(uint64_t seed, size_t size, const PageStyle& style);

// The path of page `index` under the site's root, with folders of at most 500 pages and
// mixed-case names such as "Section03/Page_01234.Html".
std::string PagePath(size_t index);

// Writes `pages` pages of about `size` bytes under `root` (created when missing). Returns the
// total number of bytes written.
uint64_t WriteSite(const std::string& root, size_t pages, size_t size, uint64_t seed);

// Creates `files` small files with mixed-case names under `root`, in lowercase folders of at
// most 1,000 files, and returns their paths in creation order. No two names are equal when
// lowercased.
std::vector<std::string> WriteNames(const std::string& root, size_t files, uint64_t seed);

}  // namespace sitegen
