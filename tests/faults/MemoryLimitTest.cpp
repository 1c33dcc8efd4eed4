// Every command under a limit of address space (`ulimit -v`): a page too large for the memory
// at hand fails alone, named with the reason, the run goes on with the others, and no command
// ends on an exception. The large pages are sparse files, which cost no disk.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Harness.h"

namespace faults {
namespace {

using testing_support::kAddressSanitizer;

constexpr rlim_t kMiB = rlim_t{1} << 20;
// The limit of the runs: room for the program and one copy of the large page, not two.
constexpr rlim_t kLimit = 480 * kMiB;
constexpr off_t kLargePage = 280 * off_t{1 << 20};
constexpr off_t kHugePage = off_t{4} << 30;

// A page of `size` bytes whose first 16 KiB are text (more than the block a reader looks at
// first to tell text from the rest), and the rest a hole: a page that looks like text until it
// is read whole.
void WriteSparsePage(const std::string& path, off_t size) {
  std::string head = "<html><body><a href=\"C.HTM\">c</a>\n";
  head.resize(16 << 10, 'x');
  WriteFile(path, head);
  ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
}

// The site: two small pages, a third whose reference fix-links mends, a page too large for the
// limit, and one that fits once.
void WriteSite(const TempDir& dir) {
  dir.Write("site/a.htm", "<a href=\"B.htm\">b</a> <a href=\"C.HTM\">c</a>\n");
  dir.Write("site/B.htm", "<p>b</p></body>\n");
  dir.Write("site/c.htm", "<p>c</p></body>\n");
  WriteSparsePage(dir / "site/huge.htm", kHugePage);
  WriteSparsePage(dir / "site/large.htm", kLargePage);
}

ProcessResult RunLimited(const std::vector<std::string>& args) {
  ProcessOptions limited;
  limited.address_space_limit = kLimit;
  return RunCliProcess(args, limited);
}

// Each command, over the whole site; what it must have done to the small page.
TEST(MemoryLimitTest, APageTooLargeFailsAloneAndTheRunGoesOn) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  struct Case {
    std::vector<std::string> args;  // before the site
    std::string a_after;            // a.htm once the command ran
  };
  const std::string a = "<a href=\"B.htm\">b</a> <a href=\"C.HTM\">c</a>\n";
  const std::string mended = "<a href=\"B.htm\">b</a> <a href=\"c.htm\">c</a>\n";
  const std::vector<Case> cases = {
      {{"check"}, a},
      {{"fix-links", "--no-journal", "--dry-run"}, a},
      {{"fix-links", "--no-journal"}, mended},
      {{"migrate", "--no-journal", "--keep-names"}, mended},
      // replace lowercases the references, and gives the page CR LF breaks.
      {{"replace", "--no-journal", "--keep-going", "--marker", "</body>"},
       "<a href=\"b.htm\">b</a> <a href=\"c.htm\">c</a>\r\n"},
      {{"lowercase", "--no-journal"}, "<a href=\"b.htm\">b</a> <a href=\"C.HTM\">c</a>\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteSite(dir);
    const std::string site = dir / "site";
    std::vector<std::string> args = c.args;
    args.push_back(site);
    const ProcessResult r = RunLimited(args);
    const std::string& command = c.args[0];
    EXPECT_EQ(r.signal, 0) << command << " died: " << r.err;
    EXPECT_EQ(r.exit_code, 1) << command << ": " << r.err;
    EXPECT_NE(r.err.find(site + "/huge.htm: too large to hold in memory"), std::string::npos)
        << command << ": " << r.err;
    EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << command << ": " << r.err;
    EXPECT_EQ(ReadFile(site + "/a.htm"), c.a_after) << command << ": " << r.err;
  }
}

// A page whose backup is too large to put back is named; the others are restored.
TEST(MemoryLimitTest, RestorePutsBackWhatFitsAndNamesTheRest) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  TempDir dir;
  WriteSite(dir);
  dir.Write("site/a.htm~", "old a\n");
  WriteSparsePage(dir / "site/huge.htm~", kHugePage);
  const ProcessResult r = RunLimited({"restore", "--no-journal", dir / "site"});
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("huge.htm~: too large to hold in memory"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "site/a.htm"), "old a\n");
}

// Threads that cannot all have their stacks and heaps within the limit do not make a run with
// several of them fail where a run with one passes.
TEST(MemoryLimitJobsTest, ManyJobsUnderATightLimitDoWhatOneJobDoes) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  TempDir dir;
  std::string page = "<html><body>\n";
  page.append(4 << 20, 'x');
  page += "\n<!--begin counter-->old</body></html>\n";
  for (int i = 0; i < 12; ++i)
    WriteFile(dir / ("site/p" + std::to_string(i) + ".htm"), page);
  ProcessOptions limited;
  limited.address_space_limit = 60000 * rlim_t{1024};  // ulimit -v 60000
  std::vector<ProcessResult> runs;
  for (const char* jobs : {"1", "8"}) {
    runs.push_back(RunCliProcess({"replace", "--no-journal", "--dry-run", "--jobs", jobs,
                                  "--marker", "<!--begin counter-->", dir / "site"},
                                 limited));
    EXPECT_EQ(runs.back().exit_code, 0) << "--jobs " << jobs << ": " << runs.back().err;
  }
  EXPECT_EQ(runs[1].out, runs[0].out);
  EXPECT_EQ(runs[1].err, runs[0].err);
}

}  // namespace
}  // namespace faults
