/*
 * Checks that an index and a count give the nearest whole percentage, with ties going to the even
 * number.
 */
#include "window/Percent.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// 1 of 8 is 12.5 and gives 12, while 3 of 8 is 37.5 and gives 38. An index above the count is not
// cut to 100: 9 of 7 gives 129.
TEST(PercentTest, RoundsHalvesToEven) {
  struct Case {
    int index, count, percent;
  };
  for (const Case& c : std::vector<Case>{{0, 3, 0},
                                         {1, 3, 33},
                                         {2, 3, 67},
                                         {1, 8, 12},
                                         {3, 8, 38},
                                         {1, 200, 0},
                                         {3, 200, 2},
                                         {9, 7, 129},
                                         {5, 5, 100}}) {
    EXPECT_EQ(window::Percent(c.index, c.count), c.percent) << c.index << "/" << c.count;
  }
}

}  // namespace
