// The one choice of vector path that the scan and the break conversion share.
#include "text/Simd.h"

#include <gtest/gtest.h>

namespace {

class SimdPathTest : public ::testing::Test {
 protected:
  // The choice is shared by the whole program, so a path left forced would carry over into later
  // tests, and the first test below expects the best one.
  void TearDown() override { text::ForceSimdPath(text::BestSimdPath()); }
};

TEST_F(SimdPathTest, TheBestPathIsTakenUntilAnotherIsForced) {
  EXPECT_TRUE(text::SimdPathAvailable(text::BestSimdPath()));
  EXPECT_EQ(text::ChosenSimdPath(), text::BestSimdPath());
  ASSERT_TRUE(text::ForceSimdPath(text::SimdPath::kScalar));
  EXPECT_EQ(text::ChosenSimdPath(), text::SimdPath::kScalar);
}

TEST_F(SimdPathTest, AMissingPathIsRefusedAndChangesNothing) {
  // Starting from the scalar path makes a change visible: a refused call that still switched paths
  // would fail the second check in the loop. Where the processor has every path, the loop has
  // nothing to check.
  ASSERT_TRUE(text::ForceSimdPath(text::SimdPath::kScalar));
  for (text::SimdPath path : text::kSimdPaths) {
    if (text::SimdPathAvailable(path))
      continue;
    EXPECT_FALSE(text::ForceSimdPath(path)) << text::SimdPathName(path);
    EXPECT_EQ(text::ChosenSimdPath(), text::SimdPath::kScalar);
  }
}

TEST(SimdPathNameTest, NamesEachPath) {
  EXPECT_EQ(text::SimdPathName(text::SimdPath::kScalar), "Scalar");
  EXPECT_EQ(text::SimdPathName(text::SimdPath::kSse2), "Sse2");
  EXPECT_EQ(text::SimdPathName(text::SimdPath::kAvx2), "Avx2");
}

}  // namespace
