// Reading a page: anything but a regular file is refused before it is read.
#include "platform/ReadFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "TempDir.h"
#include "platform/TempFiles.h"
#include "text/TextForm.h"
#include "vcl/core/Classes.h"

namespace {

using namespace std::string_view_literals;

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(ReadFileBytesTest, RefusesAnythingButARegularFileAtOnce) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Neither may reach a read: a folder has no bytes to give, and a blocking open of the FIFO would
  // wait for a writer that never comes.
  for (const char* name : {"folder", "fifo"}) {
    platform::Result<std::string> read = platform::ReadFileBytes(dir / name);
    ASSERT_FALSE(read) << name << " was read";
    EXPECT_EQ(vcl::MessageOf(read.error()), "Cannot open file " + (dir / name));
    // The reason is kept apart from the message. It may differ between a folder and a FIFO, so the
    // test asks just that there is one.
    EXPECT_FALSE(read.error().Reason().empty());
  }
}

// One buffer read into again and again holds exactly the last file, longer or shorter than the
// one before it, and keeps its capacity for the next.
TEST(ReadFileBytesTest, AReusedBufferHoldsExactlyTheFileReadLast) {
  TempDir dir;
  std::string buffer;
  // The order matters: 100000 grows the buffer, then 3, 0 and 70000 must fit in what it has, and
  // 100001 goes one byte past the largest so far.
  for (size_t size : {100000, 3, 0, 70000, 100001}) {
    std::string bytes;
    // The letters depend on the size as well as the position, so bytes left from another file show
    // up. Position 0 is 'e' for size 100000, 'd' for 3 and 'i' for 70000.
    for (size_t k = 0; k < size; ++k)
      bytes += static_cast<char>('a' + (k * 7 + size) % 26);
    const std::string path = dir.Write("page" + std::to_string(size), bytes);
    const size_t capacity = buffer.capacity();
    ASSERT_TRUE(platform::ReadFileInto(path, buffer)) << size;
    EXPECT_EQ(buffer, bytes) << size;
    // In the first round the buffer is a new, empty string with little capacity, so 100000 bytes
    // may reallocate it and nothing is checked. Later files that are smaller than the capacity
    // must leave it as it was.
    if (size < capacity) {
      EXPECT_EQ(buffer.capacity(), capacity) << "a file that fits reallocated the buffer";
    }
  }
}

// Two stamps are of one version of a file when its identity, size and modification time agree,
// and, as asked, its owner, group and mode, or its change time.
TEST(FileStampTest, OneVersionAgreesOnWhatWasAsked) {
  using Agreeing = platform::FileStamp::Agreeing;
  // The stamp is filled in by hand, so no file is needed and each case can change exactly the
  // fields it is about.
  platform::FileStamp read;
  read.dev = 8;
  read.ino = 1234;
  read.size = 100;
  read.mtime = {1700000000, 5};
  read.ctime = {1700000000, 9};
  read.mode = 0100644;
  read.uid = 1000;
  read.gid = 1000;
  read.links = 1;
  struct Case {
    const char* name;
    void (*change)(platform::FileStamp&);
    // The three levels nest, each asking for all that the one before asks and more. So once a row
    // turns false, it stays false to the right.
    bool content, and_access, everything;
  };
  // Linking, chmod and chown also move a file's change time, which is why those rows raise ctime
  // along with the field itself. A new link therefore passes the first two levels and fails the
  // last, while a rewrite of the same size is caught by mtime alone.
  const Case cases[] = {
      {"nothing changed", [](platform::FileStamp&) {}, true, true, true},
      {"a link made, or a rename", [](platform::FileStamp& s) { ++s.ctime.tv_nsec, ++s.links; },
       true, true, false},
      {"its mode changed", [](platform::FileStamp& s) { s.mode = 0100600, ++s.ctime.tv_sec; }, true,
       false, false},
      {"its owner changed", [](platform::FileStamp& s) { s.uid = 0, ++s.ctime.tv_sec; }, true,
       false, false},
      {"written again, same size", [](platform::FileStamp& s) { ++s.mtime.tv_nsec; }, false, false,
       false},
      {"grown", [](platform::FileStamp& s) { ++s.size; }, false, false, false},
      {"another file", [](platform::FileStamp& s) { ++s.ino; }, false, false, false},
      {"on another device", [](platform::FileStamp& s) { ++s.dev; }, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FileStamp now = read;
    c.change(now);
    EXPECT_EQ(now.SameVersionAs(read, Agreeing::kContent), c.content);
    EXPECT_EQ(now.SameVersionAs(read, Agreeing::kAndAccess), c.and_access);
    EXPECT_EQ(now.SameVersionAs(read, Agreeing::kEverything), c.everything);
    // With no second argument the comparison is the strictest one, so even a new link or a rename
    // counts as a change.
    EXPECT_EQ(now.SameVersionAs(read), c.everything) << "what a save compares";
  }
}

#if defined(__SANITIZE_ADDRESS__)
// A constant instead of an #if around the tests keeps them compiled in both builds; they are
// skipped at run time.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(ReadFileBytesLimitsTest, APageLargerThanMemoryFailsAloneAndNamesItself) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  TempDir dir;
  const std::string page = dir / "sparse.htm";
  {
    FILE* f = std::fopen(page.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // ftruncate extends the file without writing, so it takes up almost no disk space. The shift
    // is done in off_t because 8 << 30 does not fit a 32-bit int.
    ASSERT_EQ(::ftruncate(fileno(f), off_t{8} << 30), 0);  // 8 GiB, no blocks
    std::fclose(f);
  }
  // The limit set below holds for a whole process and its hard part cannot be raised again without
  // privilege, so it is set in a child and the test program keeps its own memory.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 512 << 20 is 512 MiB, a sixteenth of the page's 8 GiB, so no buffer for the whole page can
    // be had.
    struct rlimit limit = {512u << 20, 512u << 20};
    ::setrlimit(RLIMIT_AS, &limit);
    // The child reports through its exit status alone: 42 when the read failed with exactly this
    // message, 1 otherwise. It leaves by _exit, which runs no destructors, so the folder that the
    // parent still uses is not removed under it.
    platform::Result<std::string> read = platform::ReadFileBytes(page);
    ::_exit(!read && vcl::Describe(read.error()) ==
                         "Cannot open file " + page + ": too large to hold in memory"
                ? 42
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has a meaning only when the child exited by itself, so a death by signal has
  // to be ruled out first.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

// A text-only read gives what a whole read gives, for every size around the first block, and
// stops after that block only when it shows a binary file.
TEST(ReadFileBytesTest, ATextOnlyReadStopsAfterTheFirstBlockOfABinaryFileOnly) {
  TempDir dir;
  constexpr size_t kBlock = text::kFirstBlock;
  struct Case {
    const char* name;
    std::string bytes;
    size_t read;  // the bytes a text-only read gives
  };
  // The NUL sits at index kBlock + 3, beyond the part that decides, so all kBlock + 10 bytes are
  // expected.
  std::string nul_after_block(kBlock + 10, 'x');
  nul_after_block[kBlock + 3] = '\0';
  // The NUL is the last byte of the first block, the furthest place where it still counts. With 3
  // * kBlock more bytes after it in the file, the read must stop at kBlock.
  std::string nul_at_end(kBlock, 'x');
  nul_at_end[kBlock - 1] = '\0';
  // FF FE is the little-endian UTF-16 byte order mark. The NULs after it fall in the first block
  // too, yet the file is expected whole, 3 * kBlock + 2 bytes.
  std::string wide = "\xFF\xFE";
  wide.append(3 * kBlock, '\0');
  // The last row gives its length, 3, because a string made from the bare literal would end at the
  // NUL. That file is shorter than a block, so stopping after the first block loses nothing.
  const Case cases[] = {
      {"empty", "", 0},
      {"one byte", "x", 1},
      {"a block less one", std::string(kBlock - 1, 'x'), kBlock - 1},
      {"a block", std::string(kBlock, 'x'), kBlock},
      {"a block and one", std::string(kBlock + 1, 'x'), kBlock + 1},
      {"many blocks", std::string(12 * kBlock + 5, 'y'), 12 * kBlock + 5},
      {"a NUL after the first block", nul_after_block, nul_after_block.size()},
      {"UTF-16, NULs and all", wide, wide.size()},
      {"a NUL in the first block", nul_at_end + std::string(3 * kBlock, 'x'), kBlock},
      {"a NUL in a short file", std::string("a\0b", 3), 3},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("page.htm", c.bytes);
    platform::FileStamp stamp;
    platform::Result<std::string> read =
        platform::ReadFileBytes(path, &stamp, platform::Reading::kTextOnly);
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read.value().size(), c.read) << c.name;
    EXPECT_EQ(read.value(), c.bytes.substr(0, c.read)) << c.name;
    // The stamp tells the size of the file and not of what was read: for the NUL in the first
    // block it says 4 * kBlock although kBlock bytes came back.
    EXPECT_EQ(static_cast<size_t>(stamp.size), c.bytes.size()) << c.name;
    // Without the text-only option the same file comes back whole, binary or not.
    EXPECT_EQ(platform::ReadFileBytes(path).value(), c.bytes) << c.name;
  }
}

// A sparse file of gigabytes read as text only costs its first block; read whole under a limit
// of address space, one that looks like text fails before its buffer is asked for.
TEST(ReadFileBytesLimitsTest, ATextOnlyReadOfAHugeImageCostsABlock) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  TempDir dir;
  const std::string image = dir / "sparse.htm";
  // These 16384 letters have to fill the whole first block. If the hole that follows began inside
  // it, its NULs would make the file look binary.
  const std::string text = dir.Write("text.htm", std::string(16 << 10, 't'));
  for (const std::string& page : {image, text}) {
    // Mode "a" creates the image, which does not exist yet, and keeps the letters already in the
    // text file; "w" would empty it.
    FILE* f = std::fopen(page.c_str(), "a");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(fileno(f), off_t{8} << 30), 0);  // 8 GiB, no blocks
    std::fclose(f);
  }
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit = {512u << 20, 512u << 20};
    ::setrlimit(RLIMIT_AS, &limit);
    // The image is nothing but a hole, so its first block reads as NULs and the read ends there,
    // well within the limit.
    platform::Result<std::string> block =
        platform::ReadFileBytes(image, nullptr, platform::Reading::kTextOnly);
    // Here the first block looks like text, so the read goes on to the whole 8 GiB, which cannot
    // fit in 512 MiB.
    platform::Result<std::string> whole =
        platform::ReadFileBytes(text, nullptr, platform::Reading::kTextOnly);
    // The order of the tests matters: the value is taken only after the first read is known to
    // have succeeded, and the error only after the second is known to have failed.
    const bool ok = block && block.value() == std::string(text::kFirstBlock, '\0') && !whole &&
                    vcl::Describe(whole.error()) ==
                        "Cannot open file " + text + ": too large to hold in memory";
    ::_exit(ok ? 42 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

}  // namespace
