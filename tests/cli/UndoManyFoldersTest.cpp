// `undo` of a run over many more folders than the process may hold open: every page comes back,
// under a limit of open files that the program cannot raise.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Child.h"
#include "CliRun.h"
#include "TempDir.h"
#include "journal/Records.h"
#include "journal/Store.h"
#include "platform/Entries.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::TempDir;

std::string PageOf(int i) {
  return "<p>page " + std::to_string(i) + "</p></body>";
}

std::string PathOf(const std::string& site, int i) {
  return site + "/f" + std::to_string(i / 100) + "/g" + std::to_string(i) + "/page.htm";
}

// Writes in `store` the journal of a run that replaced every page given, as a run writes it:
// each old page kept as a hard link in the run's folder, the new page put in its place. Written
// here rather than by a run, so that the undo alone is held to the limit.
void JournalReplaceRun(const std::string& store, const std::string& site,
                       const std::vector<std::string>& pages) {
  const std::string root = fs::canonical(site);
  const std::string site_folder = store + "/" + journal::SiteFolderName(root);
  const std::string run = site_folder + "/20260101-000000.000000000-1";
  fs::create_directories(run);
  for (const std::string& folder : {store, site_folder, run})
    fs::permissions(folder, fs::perms::owner_all);
  testing_support::WriteFile(site_folder + "/root", journal::EscapeField(root) + "\n");
  std::string text = journal::Encode(journal::HeaderRecord{1}) + "\n" +
                     journal::Encode(journal::RootRecord{root}) + "\n" +
                     journal::Encode(journal::CommandRecord{"quillbrook-cli replace"}) + "\n" +
                     journal::Encode(journal::StartedRecord{1}) + "\n";
  for (size_t k = 0; k < pages.size(); ++k) {
    fs::create_hard_link(pages[k], run + "/k" + std::to_string(k));
    testing_support::WriteFile(pages[k] + ".new", "<p>new</p></body>");
    fs::rename(pages[k] + ".new", pages[k]);
    platform::Result<platform::FileStamp> now = platform::NameStamp(pages[k]);
    ASSERT_TRUE(now);
    text += journal::Encode(journal::ReplaceRecord{root + pages[k].substr(site.size()),
                                                   static_cast<std::int64_t>(k),
                                                   journal::VersionOf(now.value())}) +
            "\n";
  }
  text += journal::Encode(journal::FinishedRecord{2}) + "\n";
  testing_support::WriteFile(run + "/journal", text);
  fs::permissions(run + "/journal", fs::perms::owner_read | fs::perms::owner_write);
}

// Runs the batch command in a child process whose soft and hard limits of open files are both
// `limit`; its exit code and standard error.
testing_support::Record RunLimited(const std::vector<std::string>& args, rlim_t limit) {
  return testing_support::RunInChild(
             testing_support::Isolation::kNone,
             [&] {
               const rlimit held = {limit, limit};
               if (::setrlimit(RLIMIT_NOFILE, &held) != 0)
                 return testing_support::Record{{"skip", "the open-file limit cannot be set"}};
               const testing_support::CliResult r = RunCli(args);
               return testing_support::Record{{"code", std::to_string(r.code)},
                                              {"err", r.err.substr(0, 4000)}};
             })
      .record;
}

TEST(UndoManyFolders, EveryPageComesBackUnderALowLimitOfOpenFiles) {
  struct Case {
    int folders;
    rlim_t limit;
  };
  for (const Case c : {Case{20000, 256}}) {
    SCOPED_TRACE(std::to_string(c.folders) + " folders, limit " + std::to_string(c.limit));
    TempDir dir;
    const std::string site = dir / "site";
    for (int i = 0; i < c.folders; ++i)
      testing_support::WriteFile(PathOf(site, i), PageOf(i));
    std::vector<std::string> pages;
    for (int i = 0; i < c.folders; ++i)
      pages.push_back(PathOf(site, i));
    const std::string store = dir / "store";
    ASSERT_NO_FATAL_FAILURE(JournalReplaceRun(store, site, pages));
    ASSERT_NE(ReadFile(PathOf(site, 0)), PageOf(0));

    const testing_support::Record undo =
        RunLimited({"undo", "--quiet", "--no-sync", "--journal", store, site}, c.limit);
    if (undo.contains("skip"))
      GTEST_SKIP() << undo.at("skip");
    EXPECT_EQ(undo.at("code"), "0") << undo.at("err");
    int restored = 0;
    for (int i = 0; i < c.folders; ++i)
      restored += ReadFile(PathOf(site, i)) == PageOf(i) ? 1 : 0;
    EXPECT_EQ(restored, c.folders) << undo.at("err");
  }
}

}  // namespace
