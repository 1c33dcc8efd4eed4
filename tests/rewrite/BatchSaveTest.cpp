// A run that saves pages in batches, with a page changed by another program after its new file
// was written and before it was put in place: the pages before it are saved, that page keeps
// the other program's change, the pages after it stay as they were (or are saved, going on
// after failures), every report comes in list order, and no temporary file is left; the same
// with two threads loading and writing pages ahead of the one that puts them in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/SafeSave.h"
#include "platform/TempFiles.h"
#include "rewrite/ReplaceRun.h"
#include "vcl/core/Classes.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using vcl::TStrings;

constexpr int kPages = 5;
constexpr const char* kOtherProgram = "<!--saved meanwhile by another program-->";

std::string OldPage(int i) {
  return "<A HREF=\"Page" + std::to_string(i) + ".HTML\">next</A>\n<!--m-->old tail\n";
}

// Runs over the pages of `folder`, changing page `changed` the way another program would, as
// the run is about to put it in place. Records what the run reports, and what was on disk then.
class BatchRun : public rewrite::RunObserver {
 public:
  BatchRun(const std::string& folder, int changed, bool keep_going)
      : changed_(changed), keep_going_(keep_going) {
    for (int i = 0; i < kPages; ++i)
      list.Add(folder + "/page" + std::to_string(i) + ".html");
    replacement.SetText("<p>new tail</p>\n");
  }

  platform::Status Run(int batch_pages, int jobs = 1) {
    rewrite::RunOptions options;
    options.batch_pages = batch_pages;
    options.jobs = jobs;
    return rewrite::ReplaceRun({"<!--m-->", list, page, replacement}, *this, options);
  }

  void PageCommitting(const rewrite::PageReport& r) override {
    if (ReadFile(r.opened) != OldPage(r.index))
      faults.push_back(r.opened + " was replaced before its turn");
    if (r.index == changed_)
      WriteFile(r.opened, OldPage(r.index) + kOtherProgram);
  }
  void PageFinished(const rewrite::PageReport& r) override {
    events.push_back("finished " + std::to_string(r.index));
    if (ReadFile(r.opened) == OldPage(r.index))
      faults.push_back(r.opened + " was reported saved before it was replaced");
  }
  bool PageFailed(const rewrite::PageReport& r, const platform::Error& e) override {
    events.push_back("failed " + std::to_string(r.index));
    failures.push_back(vcl::Describe(e));
    return keep_going_;
  }

  TStrings list, page, replacement;
  std::vector<std::string> events, failures, faults;

 private:
  int changed_;
  bool keep_going_;
};

// The bytes a run saving each page on its own writes for every page.
std::vector<std::string> SavedPageByPage() {
  TempDir dir;
  for (int i = 0; i < kPages; ++i)
    WriteFile(dir / ("page" + std::to_string(i) + ".html"), OldPage(i));
  BatchRun run(dir.path(), -1, false);
  EXPECT_TRUE(run.Run(0).ok());
  std::vector<std::string> saved;
  for (int i = 0; i < kPages; ++i)
    saved.push_back(ReadFile(dir / ("page" + std::to_string(i) + ".html")));
  return saved;
}

struct BatchCase {
  const char* name;
  int batch_pages;
  int changed;  // the page another program changes
  bool keep_going;
  int jobs = 1;  // threads loading pages ahead of the one putting them in place
};

class BatchSaveTest : public ::testing::TestWithParam<BatchCase> {};

TEST_P(BatchSaveTest, StopsAtThePageChangedMeanwhile) {
  const BatchCase& c = GetParam();
  const std::vector<std::string> saved = SavedPageByPage();
  ASSERT_NE(saved[0], OldPage(0));
  TempDir dir;
  for (int i = 0; i < kPages; ++i)
    WriteFile(dir / ("page" + std::to_string(i) + ".html"), OldPage(i));

  BatchRun run(dir.path(), c.changed, c.keep_going);
  const platform::Status done = run.Run(c.batch_pages, c.jobs);
  const std::string raised = done ? std::string() : vcl::Describe(done.error());

  const std::string changed_path = dir / ("page" + std::to_string(c.changed) + ".html");
  std::vector<std::string> want_events;
  for (int i = 0; i < kPages; ++i) {
    if (i == c.changed)
      want_events.push_back("failed " + std::to_string(i));
    else if (i < c.changed || c.keep_going)
      want_events.push_back("finished " + std::to_string(i));
  }
  if (c.keep_going)
    EXPECT_EQ(raised, "");
  else
    EXPECT_NE(raised.find(platform::kChangedMeanwhile), std::string::npos) << raised;
  EXPECT_EQ(run.events, want_events);
  ASSERT_EQ(run.failures.size(), 1u);
  EXPECT_NE(run.failures[0].find(changed_path), std::string::npos) << run.failures[0];
  EXPECT_NE(run.failures[0].find(platform::kChangedMeanwhile), std::string::npos)
      << run.failures[0];
  EXPECT_EQ(run.faults, std::vector<std::string>{});

  for (int i = 0; i < kPages; ++i) {
    const std::string now = ReadFile(dir / ("page" + std::to_string(i) + ".html"));
    if (i == c.changed)
      EXPECT_EQ(now, OldPage(i) + kOtherProgram) << "the other program's change is kept";
    else if (i < c.changed || c.keep_going)
      EXPECT_EQ(now, saved[static_cast<size_t>(i)]) << "page " << i << " is saved";
    else
      EXPECT_EQ(now, OldPage(i)) << "page " << i << " is left as it was";
  }
  for (const std::string& name : dir.List())
    EXPECT_FALSE(platform::IsTemporaryName(name)) << name << " was left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchSaveTest,
                         ::testing::Values(BatchCase{"FirstOfTheBatch", 8, 0, false},
                                           BatchCase{"InTheMiddleOfTheBatch", 8, 2, false},
                                           BatchCase{"LastOfTheBatch", 8, kPages - 1, false},
                                           BatchCase{"InTheSecondBatch", 2, 3, false},
                                           BatchCase{"InTheMiddleGoingOn", 8, 2, true},
                                           BatchCase{"FirstOfTheSecondBatchGoingOn", 2, 2, true},
                                           BatchCase{"FirstOfTheBatchTwoJobs", 8, 0, false, 2},
                                           BatchCase{"InTheSecondBatchTwoJobs", 2, 3, false, 2},
                                           BatchCase{"InTheMiddleGoingOnTwoJobs", 8, 2, true, 2}),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
