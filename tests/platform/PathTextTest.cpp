// The text helpers the commands print counts and names with.
#include "platform/PathText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(GroupedTest, PutsACommaBetweenEachGroupOfThreeDigits) {
  struct Case {
    long long n;
    const char* text;
  };
  // The rows step over the point where the first comma appears, 999 to 1000, and cover leading
  // groups of one, two and three digits, as in 1,234,567, 12,345 and 123,456. A minus sign stays
  // in front of the first group.
  for (const Case& c : std::vector<Case>{{0, "0"},
                                         {7, "7"},
                                         {999, "999"},
                                         {1000, "1,000"},
                                         {2000, "2,000"},
                                         {12345, "12,345"},
                                         {123456, "123,456"},
                                         {1234567, "1,234,567"},
                                         {-1234, "-1,234"}}) {
    EXPECT_EQ(platform::Grouped(c.n), c.text) << c.n;
  }
}

}  // namespace
