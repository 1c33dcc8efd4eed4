// A run in batches says, exits with and leaves what a run saving page by page does, with a
// page of each kind the run reports on, stopping at the failure or going on after it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "FaultCase.h"
#include "Harness.h"

namespace faults {
namespace {

// A site with a page of each kind the run reports on: saved, without a tail, a hard link to a
// saved page, a tail of an earlier run, and one that is not text (which fails, being named).
void MakeMixedSite(const std::string& site) {
  WriteFile(site + "/a.html", SamplePage("a"));
  WriteFile(site + "/b.html", "<p>no tail here</p>\n");
  WriteFile(site + "/c.html", std::string("bin\0ary", 7));
  ASSERT_EQ(::link((site + "/a.html").c_str(), (site + "/d.html").c_str()), 0);
  WriteFile(site + "/e.html", Rewritten(SamplePage("e")) + "\n<!--counter-->\n");
  WriteFile(site + "/f.html", SamplePage("f"));
  WriteFile(site + "/h.html", SamplePage("h"));
  WriteFile(site + "/i.html", SamplePage("i"));
}

struct Outcome {
  ProcessResult result;
  std::vector<std::string> pages;
};

Outcome RunOnMixedSite(const std::string& root, const std::string& batch, bool keep_going) {
  const std::string site = root + "/site";
  MakeMixedSite(site);
  std::vector<std::string> args = {"replace", "--batch-pages", batch, "--marker", kMarker};
  if (keep_going)
    args.push_back("--keep-going");
  for (const char* name : {"a", "b", "d", "e", "f", "c", "h", "i"})
    args.push_back(site + "/" + name + ".html");
  Outcome o{RunCliProcess(args), {}};
  for (const char* name : {"a", "b", "c", "d", "e", "f", "h", "i"})
    o.pages.push_back(ReadFile(site + "/" + name + ".html"));
  EXPECT_EQ(JoinLines(LeftoverTemps(site)), "");
  // The messages name the pages by path: the same path in every run.
  std::string err = o.result.err;
  for (size_t at; (at = err.find(root)) != std::string::npos;)
    err.replace(at, root.size(), "ROOT");
  o.result.err = err;
  return o;
}

class BatchedRun : public ::testing::TestWithParam<bool> {};

TEST_P(BatchedRun, SaysAndLeavesWhatAPageByPageRunDoes) {
  const bool keep_going = GetParam();
  TempDir one, few, many;
  const Outcome by_page = RunOnMixedSite(one.path(), "1", keep_going);
  ASSERT_EQ(by_page.result.not_run, "");
  EXPECT_NE(by_page.result.err.find("c.html: not a text page"), std::string::npos)
      << by_page.result.err;
  for (const auto& [dir, batch] : {std::pair{&few, "3"}, std::pair{&many, "256"}}) {
    const Outcome batched = RunOnMixedSite(dir->path(), batch, keep_going);
    EXPECT_EQ(batched.result.exit_code, by_page.result.exit_code) << "batches of " << batch;
    EXPECT_EQ(batched.result.out, by_page.result.out) << "batches of " << batch;
    EXPECT_EQ(batched.result.err, by_page.result.err) << "batches of " << batch;
    EXPECT_EQ(batched.pages, by_page.pages) << "batches of " << batch;
  }
}

INSTANTIATE_TEST_SUITE_P(KeepGoing, BatchedRun, ::testing::Bool());

}  // namespace
}  // namespace faults
