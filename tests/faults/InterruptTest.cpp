// A batch run stopped by a signal in the middle of a save leaves every page either as it was
// or fully rewritten, and no temporary file behind.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "FaultCase.h"
#include "Harness.h"

namespace faults {
namespace {

constexpr int kPages = 150;

std::string PageName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "page-%03d.html", i);
  return name;
}

// The highest number of a page whose temporary file the process holds open, or -1.
int PageBeingSaved(pid_t pid) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  int found = -1;
  if (DIR* d = ::opendir(fds.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      char target[4096];
      ssize_t n = ::readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0)
        continue;
      target[n] = '\0';
      if (const char* at = std::strstr(target, "/.page-"); at && std::strstr(at, ".quillbrook-"))
        found = std::max(found, std::atoi(at + 7));
    }
    ::closedir(d);
  }
  return found;
}

// A signal, and the threads that load and write pages ahead of the one putting them in place.
class InterruptedRun : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(InterruptedRun, LeavesEveryPageOldOrNewAndNoTemporaryFile) {
  const auto [sig, jobs] = GetParam();
  TempDir dir;
  const std::string site = dir / "site";
  std::vector<std::string> old_pages, new_pages;
  for (int i = 0; i < kPages; ++i) {
    std::string page = SamplePage(PageName(i));
    page.insert(0, std::string(256 * 1024, ' ') + "\n");
    WriteFile(site + "/" + PageName(i), page);
    old_pages.push_back(page);
    new_pages.push_back(Rewritten(page));
  }
  const std::string tail = dir / "tail.txt";
  WriteFile(tail, kReplacement);

  // Small batches, so that the signal comes with earlier batches in place and a batch's
  // temporary files written.
  pid_t pid = StartCliProcess({"replace", "--quiet", "--jobs", std::to_string(jobs),
                               "--batch-pages", "4", "--marker", kMarker, "--with", tail, site},
                              dir / "stderr.txt");
  // Wait until a save well into the run is under way, then send the signal. Pages 0 to 11 are
  // in place once the temporary file of page 12 is open; with several threads, the workers
  // write up to 4 pages a thread ahead of the pages being put in place.
  const int well_into = 12 + (jobs > 1 ? 4 * jobs : 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int saving = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    saving = PageBeingSaved(pid);
    if (saving >= well_into)
      break;
    if (::waitpid(pid, nullptr, WNOHANG) == pid)
      FAIL() << "the run ended before it could be interrupted";
  }
  ASSERT_GE(saving, well_into) << "no save was seen in progress";
  ASSERT_EQ(::kill(pid, sig), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << ": " << ReadFile(dir / "stderr.txt");
  EXPECT_EQ(WTERMSIG(status), sig) << "the command ends the way the signal ends it";

  int old_count = 0, new_count = 0;
  for (int i = 0; i < kPages; ++i) {
    const std::string now = ReadFile(site + "/" + PageName(i));
    if (now == old_pages[static_cast<size_t>(i)])
      ++old_count;
    else if (now == new_pages[static_cast<size_t>(i)])
      ++new_count;
    else
      ADD_FAILURE() << PageName(i) << " is neither old nor new (" << now.size() << " bytes)";
  }
  EXPECT_GE(new_count, 10);
  EXPECT_GE(old_count, 1) << "the run was not stopped in the middle";
  EXPECT_EQ(JoinLines(LeftoverTemps(dir.path())), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRun,
                         ::testing::Combine(::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT,
                                                              SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2),
                                            ::testing::Values(1, 2)),
                         [](const auto& instance) {
                           return std::string(sigabbrev_np(std::get<0>(instance.param))) + "_Jobs" +
                                  std::to_string(std::get<1>(instance.param));
                         });

}  // namespace
}  // namespace faults
