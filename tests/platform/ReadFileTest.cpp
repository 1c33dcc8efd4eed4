// Reading a page: anything but a regular file is refused before it is read.
#include "platform/ReadFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(ReadFileBytesTest, RefusesAnythingButARegularFileAtOnce) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const char* name : {"folder", "fifo"}) {
    platform::Result<std::string> read = platform::ReadFileBytes(dir / name);
    ASSERT_FALSE(read) << name << " was read";
    EXPECT_EQ(read.error().Message(), "Cannot open file " + (dir / name));
    EXPECT_FALSE(read.error().Reason().empty());
  }
}

}  // namespace
