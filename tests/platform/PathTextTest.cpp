#include "platform/PathText.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/Fd.h"

namespace {

struct InsideCase {
  const char* path;
  const char* folder;
  bool inside, below;
};

TEST(PathTextTest, InsideAndBelowCompareWholeNames) {
  const InsideCase cases[] = {
      {"/a/b", "/a/b", true, false},   {"/a/b/c", "/a/b", true, true},
      {"/a/bc", "/a/b", false, false}, {"/a", "/a/b", false, false},
      {"/a/b/c/d", "/a", true, true},  {"/x", "/", true, true},
      {"/", "/", true, false},         {"relative", "/", false, false},
      {"/a/b/", "/a/b", true, false},  {"", "/a", false, false},
  };
  for (const InsideCase& c : cases) {
    EXPECT_EQ(platform::IsInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
    EXPECT_EQ(platform::IsBelow(c.path, c.folder), c.below) << c.path << " below " << c.folder;
  }
}

bool IsOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FdTest, ClosesOnceWhenItsLastOwnerGoes) {
  int raw = -1;
  {
    platform::Fd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    raw = fd.get();
    platform::Fd moved = std::move(fd);
    EXPECT_FALSE(fd.valid());
    EXPECT_EQ(moved.get(), raw);
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw));

  platform::Fd released(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int kept = released.Release();
  EXPECT_TRUE(IsOpen(kept));
  EXPECT_EQ(released.Close(), 0);  // nothing held: nothing closed
  EXPECT_TRUE(IsOpen(kept));
  platform::Fd again(kept);
  EXPECT_EQ(again.Close(), 0);
  EXPECT_FALSE(IsOpen(kept));
}

}  // namespace
