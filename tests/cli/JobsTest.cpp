// `replace --jobs N`: pages are loaded and written by several threads, but a run with two or
// three of them prints, exits with and leaves exactly what a run with one does, wherever in
// the list a page fails, is passed over or is listed twice.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Child.h"
#include "CliRun.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "platform/TempFiles.h"

namespace {

using testing_support::ChildOutcome;
using testing_support::CliResult;
using testing_support::Isolation;
using testing_support::ReadFile;
using testing_support::Record;
using testing_support::RunCli;
using testing_support::RunInChild;
using testing_support::TempDir;

constexpr int kPages = 12;

std::string PageName(int i) {
  return "site/p" + std::to_string(i / 10) + std::to_string(i % 10) + ".html";
}

// Page i: cut at the marker or at the closing body tag, with links to lowercase; a few with line
// breaks of other kinds.
std::string PageBytes(int i) {
  const std::string br = i % 3 == 0 ? "\n" : "\r\n";
  std::string page = "<html><body>" + br + "<A HREF=\"Page" + std::to_string(i) + ".HTML\">" + br;
  if (i % 2 == 0)
    page += "<!--count-->" + br;
  return page + "old tail</BODY></HTML>" + br;
}

struct JobsCase {
  const char* name;
  std::vector<std::string> list;  // the list file's lines
  std::vector<std::string> options;
};

void PrintTo(const JobsCase& c, std::ostream* os) {
  *os << c.name;
}

// What a run printed and returned, and every file it left, with its bytes.
struct Outcome {
  CliResult result;
  std::map<std::string, std::string> files;
};

class JobsFixture : public ::testing::Test {
 protected:
  // The same site, at the same path, for every run.
  void MakeSite() {
    std::filesystem::remove_all(dir / "site");
    for (int i = 0; i < kPages; ++i)
      dir.Write(PageName(i), PageBytes(i));
    dir.Write("site/Upper.HTML", "<IMG SRC=A.GIF></body>");
    dir.Write("site/binary.html", std::string("<p>\0</p></body>", 15));
    dir.Write("site/again.html",
              "<!--changed by Quillbrook URL: https://quillbrook.example.org/-->\r\n</body>");
    // A folder where a simple backup of p05.html would go: that page's backup fails.
    std::filesystem::create_directories(dir / "site/p05.html~");
    // A file at the name of p03.html's simple backup, listed after it.
    dir.Write("site/p03.html~", "<p>an older p03</p></body>");
    dir.Write("tail.txt", "NEW TAIL\n");
  }

  Outcome Run(const JobsCase& c, const std::string& jobs) {
    MakeSite();
    std::string list;
    for (const std::string& line : c.list)
      list += (line.starts_with("site/") ? dir / line : line) + "\n";
    dir.Write("list.txt", list);
    std::vector<std::string> args = {"replace",        "--jobs",       jobs,
                                     "--marker",       "<!--count-->", "--with",
                                     dir / "tail.txt", "--list",       dir / "list.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Outcome o{RunCli(args), {}};
    for (const std::string& name : dir.List()) {
      o.files[name] = std::filesystem::is_regular_file(dir / name) ? ReadFile(dir / name) : "/";
      EXPECT_FALSE(platform::IsTemporaryName(std::filesystem::path(name).filename().string()))
          << name << " was left behind with --jobs " << jobs;
    }
    return o;
  }

  TempDir dir;
};

class JobsTest : public JobsFixture, public ::testing::WithParamInterface<JobsCase> {};

std::vector<std::string> Pages(int missing_at = -1, const std::string& instead = "") {
  std::vector<std::string> list;
  for (int i = 0; i < kPages; ++i)
    list.push_back(i == missing_at ? instead : PageName(i));
  return list;
}

TEST_P(JobsTest, SaysExitsWithAndLeavesWhatOneJobDoes) {
  const JobsCase& c = GetParam();
  const Outcome one = Run(c, "1");
  if (std::find(c.options.begin(), c.options.end(), "--dry-run") == c.options.end())
    ASSERT_NE(one.files.at("site/p00.html"), PageBytes(0)) << "the first page is rewritten";
  else
    ASSERT_NE(one.result.out, "") << "the dry run shows the changes";
  for (const char* jobs : {"2", "3"}) {
    const Outcome many = Run(c, jobs);
    EXPECT_EQ(many.result.code, one.result.code) << "--jobs " << jobs;
    EXPECT_EQ(many.result.out, one.result.out) << "--jobs " << jobs;
    EXPECT_EQ(many.result.err, one.result.err) << "--jobs " << jobs;
    EXPECT_EQ(many.files, one.files) << "--jobs " << jobs;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobsTest,
    ::testing::Values(
        JobsCase{"AllPagesSaved", Pages(), {}},
        JobsCase{"MissingPageStopsTheRunInTheMiddle", Pages(6, "site/gone.html"), {}},
        JobsCase{"MissingLastPage", Pages(kPages - 1, "site/gone.html"), {}},
        JobsCase{"NamedBinaryPageStopsTheRun", Pages(4, "site/binary.html"), {}},
        JobsCase{"FailedBackupStopsTheRun", Pages(), {"--backup=simple"}},
        JobsCase{"FailureInTheSecondBatch", Pages(7, "site/gone.html"), {"--batch-pages", "3"}},
        JobsCase{"KeepGoingPastAFailure",
                 Pages(2, "site/binary.html"),
                 {"--keep-going", "--batch-pages", "4"}},
        JobsCase{"RefusedResolvedAndRepeatedPages",
                 {"site/p00.html", "site/again.html", "site/upper.html", "site/p01.html",
                  "site/P00.HTML", "site/p02.html", "site/p01.html"},
                 {}},
        JobsCase{"DryRunWithDiff", Pages(9, "site/gone.html"), {"--dry-run", "--diff"}},
        // A page that an earlier page's backup creates or replaces is read after it.
        JobsCase{"PageThenItsSimpleBackup",
                 {"site/p00.html", "site/p01.html", "site/p01.html~", "site/p02.html"},
                 {"--backup=simple"}},
        JobsCase{
            "PageInTwoLetterCasesThenItsBackup",
            {"site/p00.html", "site/p01.html", "site/P01.HTML", "site/P01.HTML~", "site/p02.html"},
            {"--backup=simple"}},
        JobsCase{"PageThenItsNumberedBackups",
                 {"site/p00.html", "site/p01.html", "site/p01.html.~1~", "site/p01.html",
                  "site/p01.html.~1~.~1~", "site/p02.html"},
                 {"--backup=numbered"}},
        JobsCase{"BackupReplacesAListedFile",
                 {"site/p00.html", "site/p03.html", "site/p03.html~", "site/p04.html"},
                 {"--backup=simple"}}),
    [](const auto& instance) { return std::string(instance.param.name); });

// The failure cases above must fail, or the comparison proves nothing about them.
TEST_F(JobsFixture, TheFailureCasesFail) {
  for (const JobsCase& c : {JobsCase{"missing", Pages(6, "site/gone.html"), {}},
                            JobsCase{"backup", Pages(), {"--backup=simple"}}}) {
    const Outcome o = Run(c, "2");
    EXPECT_EQ(o.result.code, 1) << c.name << ": " << o.result.err;
    EXPECT_NE(o.files.at("site/p04.html"), PageBytes(4)) << c.name << ": pages before are saved";
    EXPECT_EQ(o.files.at("site/p07.html"), PageBytes(7)) << c.name << ": pages after are not";
  }
}

// The pages read ahead and the batch hold files open: under a low limit of open files, a run
// with many threads does what a run with one does.
TEST_F(JobsFixture, ManyThreadsStayWithinTheOpenFileLimit) {
  std::map<std::string, Outcome> outcomes;
  for (const char* jobs : {"1", "16", "64"}) {
    std::filesystem::remove_all(dir / "many");
    for (int i = 0; i < 80; ++i)
      dir.Write("many/" + PageName(i), PageBytes(i));
    const ChildOutcome child = RunInChild(Isolation::kNone, [&] {
      struct rlimit files;
      if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return Record{{"skip", "the open-file limit cannot be asked"}};
      files.rlim_cur = std::min<rlim_t>(64, files.rlim_max);
      if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
        return Record{{"skip", "the open-file limit cannot be set"}};
      const CliResult r =
          RunCli({"replace", "--jobs", jobs, "--marker", "<!--count-->", "--quiet", dir / "many"});
      return Record{{"code", std::to_string(r.code)}, {"out", r.out}, {"err", r.err}};
    });
    if (child.skipped)
      GTEST_SKIP() << child.skip_reason;
    Outcome& o = outcomes[jobs];
    o.result = {std::stoi(child.record.at("code")), child.record.at("out"), child.record.at("err")};
    for (const std::string& name : dir.List())
      if (name.starts_with("many/") && std::filesystem::is_regular_file(dir / name))
        o.files[name] = ReadFile(dir / name);
  }
  const Outcome& one = outcomes.at("1");
  ASSERT_EQ(one.result.code, 0) << one.result.err;
  ASSERT_NE(one.files.at("many/" + PageName(79)), PageBytes(79));
  for (const char* jobs : {"16", "64"}) {
    const Outcome& many = outcomes.at(jobs);
    EXPECT_EQ(many.result.code, 0) << "--jobs " << jobs << ": " << many.result.err;
    EXPECT_EQ(many.result.out, one.result.out) << "--jobs " << jobs;
    EXPECT_EQ(many.result.err, one.result.err) << "--jobs " << jobs;
    EXPECT_EQ(many.files, one.files) << "--jobs " << jobs;
  }
}

TEST_F(JobsFixture, ThreadsOutsideOneToSixtyFourAreAUsageError) {
  MakeSite();
  for (const char* jobs : {"0", "-1", "65", "two"}) {
    const CliResult r =
        RunCli({"replace", "--jobs", jobs, "--marker", "<!--count-->", dir / "site"});
    EXPECT_EQ(r.code, 2) << jobs << ": " << r.err;
    EXPECT_NE(r.err.find("--jobs"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile(dir / PageName(0)), PageBytes(0)) << "nothing is rewritten";
}

}  // namespace
