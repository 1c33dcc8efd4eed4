// The replace run with several threads: how far ahead of the page being reported its workers
// go, in bytes held and in new files written. The run is held at its first page while the
// workers go ahead, and the new files they have written by then are counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "TestHelpers.h"
#include "platform/TempFiles.h"
#include "rewrite/ReplaceRun.h"
#include "text/Ascii.h"
#include "vcl/core/Classes.h"

namespace {

namespace fs = std::filesystem;

using testing_support::kExpectedTail;
using testing_support::ReadFile;
using testing_support::TempDir;

constexpr char kCredit[] = "<!--changed by Quillbrook URL: https://quillbrook.example.org/-->";

int NewFilesIn(const fs::path& folder) {
  int n = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(folder))
    n += platform::IsTemporaryName(e.path().filename().string()) ? 1 : 0;
  return n;
}

// The most new files seen in `folder` at once: waits until `expected` of them are there (or
// long enough that they will not come), then watches a while longer for any more.
int MostNewFilesIn(const fs::path& folder, int expected) {
  using Clock = std::chrono::steady_clock;
  int most = 0;
  for (auto until = Clock::now() + std::chrono::seconds(10);
       most < expected && Clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(2)))
    most = std::max(most, NewFilesIn(folder));
  for (auto until = Clock::now() + std::chrono::milliseconds(300); Clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(2)))
    most = std::max(most, NewFilesIn(folder));
  return most;
}

// A run with several threads, held at its first page until the new files written ahead of it
// are counted. Refuses the pages that hold the credit comment above the cut, as the batch
// command does without --force, when `refuses_credited` is set.
class HeldRun : public rewrite::RunObserver {
 public:
  HeldRun(const TempDir& dir, int expected_ahead) : dir_(dir), expected_(expected_ahead) {}

  void Run(const std::vector<std::string>& names, rewrite::RunOptions options) {
    vcl::TStrings list, page, replacement;
    for (const std::string& name : names)
      list.Add(dir_ / name);
    options.batch_pages = 64;
    const platform::Status done =
        rewrite::ReplaceRun({"<!--m-->", list, page, replacement}, *this, options);
    EXPECT_TRUE(done.ok()) << vcl::Describe(done.error());
  }

  void PageStarting(int index, int, const std::string&) override {
    if (index == 0)
      most_ahead = MostNewFilesIn(dir_.path(), expected_);
  }
  std::string Refuses(const rewrite::PageReport& r, const text::Lines& page) override {
    return refuses_credited && rewrite::KeptPartHasCredit(page, r.cut) ? "refused" : "";
  }
  bool RefusesCredited() const override { return refuses_credited; }
  void PageSkipped(const rewrite::PageReport&, std::string_view why) override {
    skipped.emplace_back(why);
  }

  bool refuses_credited = false;
  int most_ahead = -1;
  std::vector<std::string> skipped;

 private:
  const TempDir& dir_;
  int expected_;
};

std::string Page(size_t bytes) {
  std::string page = "<p>";
  while (page.size() < bytes)
    page += "some words on a line\n";
  return page + "</body>";
}

std::vector<std::string> Names(int pages) {
  std::vector<std::string> names;
  for (int i = 0; i < pages; ++i)
    names.push_back(std::string("p").append(std::to_string(i)) + ".html");
  return names;
}

// A worker reads a page only when the bytes of the pages read ahead and not yet reported stay
// within the bound with it; the first page of those may be larger than the bound alone.
TEST(PagesAheadTest, HoldNoMoreBytesThanTheBound) {
  struct Case {
    const char* name;
    size_t bound;
    size_t big_page;  // the size of the fourth page; the others hold 64 KiB
    int most_ahead;
  };
  const Case cases[] = {
      {"two pages fit", 150 << 10, 64 << 10, 2},
      {"one page fits", 64 << 10, 64 << 10, 1},
      {"a page larger than the bound, alone", 150 << 10, 400 << 10, 2},
      {"every page fits", size_t{1} << 30, 64 << 10, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::vector<std::string> names = Names(12);
    for (size_t i = 0; i < names.size(); ++i)
      dir.Write(names[i], Page(i == 3 ? c.big_page : 64 << 10));
    HeldRun run(dir, c.most_ahead);
    rewrite::RunOptions options;
    options.jobs = 4;
    options.bytes_ahead = c.bound;
    run.Run(names, options);
    EXPECT_EQ(run.most_ahead, c.most_ahead);
    for (const std::string& name : names)
      EXPECT_TRUE(ReadFile(dir / name).ends_with(kExpectedTail)) << name;
    EXPECT_EQ(NewFilesIn(dir.path()), 0);
  }
}

// A page whose new file will not be put in place gets none written ahead: a file an earlier
// list line reached, a page the observer refuses. The skips are still reported in list order.
TEST(PagesAheadTest, WriteNoNewFileForAPageLeftAsItIs) {
  struct Case {
    const char* name;
    std::vector<std::string> list;
    bool refuses_credited;
    int most_ahead;
    std::vector<std::string> skipped;
  };
  const std::string again(rewrite::kAlreadyRewritten);
  const Case cases[] = {
      {"one file, listed again and again",
       {"p0.html", "p1.html", "p1.html", "P1.HTML", "p1.html", "p1.html", "p1.html", "p1.html"},
       false,
       2,
       {again, again, again, again, again, again}},
      {"refused pages",
       {"p0.html", "c1.html", "c2.html", "c3.html", "c4.html", "p1.html"},
       true,
       2,
       {"refused", "refused", "refused", "refused"}},
      {"pages with the credit, not refused", {"p0.html", "c1.html", "c2.html"}, false, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const char* name : {"p0.html", "p1.html"})
      dir.Write(name, "<p>page</body>");
    const std::string credited = std::string("<p>page\r\n") + kCredit + "\r\n</body>";
    for (const char* name : {"c1.html", "c2.html", "c3.html", "c4.html"})
      dir.Write(name, credited);
    HeldRun run(dir, c.most_ahead);
    run.refuses_credited = c.refuses_credited;
    rewrite::RunOptions options;
    options.jobs = 2;
    run.Run(c.list, options);
    EXPECT_EQ(run.most_ahead, c.most_ahead);
    EXPECT_EQ(run.skipped, c.skipped);
    for (const std::string& name : c.list) {
      const bool refused = c.refuses_credited && name.starts_with("c");
      EXPECT_EQ(ReadFile(dir / text::LowerCase(name)).ends_with(kExpectedTail), !refused) << name;
    }
    EXPECT_EQ(NewFilesIn(dir.path()), 0);
  }
}

}  // namespace
