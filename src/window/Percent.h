// The share of a run done, as the window's progress bars show it.
#pragma once

#include <cmath>

namespace window {

// index ÷ count × 100, rounded to the nearest whole number with halves to the even neighbour.
inline int Percent(int index, int count) {
  if (count <= 0)
    return 0;
  return static_cast<int>(std::nearbyint(static_cast<double>(index) / count * 100.0));
}

}  // namespace window
