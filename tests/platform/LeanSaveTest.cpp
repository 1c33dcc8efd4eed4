// The lean I/O path: the case-insensitive read that opens the page as its look-up, the save in
// a folder opened once per run, and all of it called from several threads at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Saves.h"
#include "TempDir.h"
#include "platform/CasePaths.h"
#include "platform/FolderHandles.h"
#include "platform/PathText.h"
#include "platform/ReadFile.h"
#include "platform/SafeSave.h"
#include "platform/TempFiles.h"
#include "text/Ascii.h"
#include "vcl/core/Classes.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Leftovers;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// What the two steps of before give: ResolveCaseInsensitive, then ReadFileInto of what it found.
struct ReadOutcome {
  std::string opened, bytes, error;
  bool operator==(const ReadOutcome&) const = default;
};

ReadOutcome TwoSteps(const std::string& listed, const std::string& lowered) {
  ReadOutcome o;
  platform::Result<std::string> found = platform::ResolveCaseInsensitive(listed, lowered);
  if (!found) {
    o.error = vcl::Describe(found.error());
    return o;
  }
  o.opened = found.value();
  if (platform::Status read = platform::ReadFileInto(o.opened, o.bytes); !read)
    o.error = vcl::Describe(read.error());
  return o;
}

ReadOutcome OneStep(const std::string& listed, const std::string& lowered,
                    platform::FolderListings* listings = nullptr) {
  ReadOutcome o;
  if (platform::Status read =
          platform::ReadCaseInsensitive(listed, lowered, listings, o.opened, o.bytes);
      !read)
    o.error = vcl::Describe(read.error());
  return o;
}

TEST(ReadCaseInsensitiveTest, FindsAndFailsAsTheLookUpAndTheReadDid) {
  TempDir dir;
  dir.Write("Site/Dir/Page.Html", "page");
  dir.Write("other/lower.htm", "lower");
  dir.Write("twin/a.htm", "1");
  dir.Write("twin/A.htm", "2");
  fs::create_directories(dir / "site2/folder.htm");
  fs::create_symlink("nowhere.htm", dir / "dangling.htm");
  fs::create_symlink("Site/Dir/Page.Html", dir / "link.htm");
  fs::create_symlink("loop.htm", dir / "loop.htm");
  ASSERT_EQ(::mkfifo((dir / "fifo.htm").c_str(), 0644), 0);
  const std::string secret = dir.Write("secret.htm", "secret");
  ASSERT_EQ(::chmod(secret.c_str(), 0), 0);
  for (const std::string& listed : {
           dir / "Site/Dir/Page.Html",
           dir / "other/LOWER.HTM",
           dir / "SITE/DIR/PAGE.HTML",
           dir / "sITe/dir/page.html",
           dir / "missing.htm",
           dir / "Missing/Page.htm",
           dir / "TWIN/A.HTM",
           dir / "twin/a.htm",
           dir / "site2/folder.htm",
           dir / "dangling.htm",
           dir / "DANGLING.HTM",
           dir / "link.htm",
           dir / "LINK.HTM",
           dir / "loop.htm",
           dir / "fifo.htm",
           dir / "secret.htm",
           dir / "other/lower.htm/x",
       }) {
    const std::string lowered = dir.path() + text::LowerCase(listed.substr(dir.path().size()));
    platform::FolderListings listings;
    EXPECT_EQ(OneStep(listed, lowered), TwoSteps(listed, lowered)) << listed;
    EXPECT_EQ(OneStep(listed, lowered, &listings), TwoSteps(listed, lowered)) << listed;
  }
}

TEST(ReadCaseInsensitiveTest, TheStampSaysWhetherTheNameWasALink) {
  TempDir dir;
  const std::string page = dir.Write("page.htm", "x");
  fs::create_symlink("page.htm", dir / "link.htm");
  platform::FileStamp stamp;
  std::string opened, bytes;
  ASSERT_TRUE(platform::ReadCaseInsensitive(page, page, nullptr, opened, bytes, &stamp));
  EXPECT_TRUE(stamp.named_directly);
  ASSERT_TRUE(platform::ReadCaseInsensitive(dir / "link.htm", dir / "link.htm", nullptr, opened,
                                            bytes, &stamp));
  EXPECT_FALSE(stamp.named_directly);
  EXPECT_EQ(bytes, "x");
}

// A save as the replace run makes it: read, then prepare, flush and commit in the open folder.
platform::Result<platform::SaveNotes> ReadAndSave(const std::string& listed,
                                                  platform::FolderListings& listings,
                                                  platform::FolderHandles& folders,
                                                  const std::string& bytes,
                                                  const std::function<void()>& meanwhile = {}) {
  platform::FileStamp stamp;
  std::string opened, old;
  const std::string lowered = text::LowerCase(listed);
  if (platform::Status read =
          platform::ReadCaseInsensitive(listed, lowered, &listings, opened, old, &stamp);
      !read)
    return read.error();
  return testing_support::SaveInSteps(opened, bytes, {.sync = true, .read_as = &stamp}, folders,
                                      meanwhile);
}

TEST(LeanSaveTest, KeepsModeAndFollowsALinkToItsTarget) {
  TempDir dir;
  const std::string page = dir.Write("real/page.htm", "old");
  ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
  fs::create_symlink("real/page.htm", dir / "link.htm");
  platform::FolderListings listings;
  platform::FolderHandles folders;

  ASSERT_TRUE(ReadAndSave(dir / "link.htm", listings, folders, "via link"));
  ASSERT_TRUE(ReadAndSave(dir / "real/page.htm", listings, folders, "direct"));

  EXPECT_TRUE(fs::is_symlink(dir / "link.htm"));
  EXPECT_EQ(ReadFile(page), "direct");
  struct stat st;
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"link.htm", "real", "real/page.htm"}));
}

TEST(LeanSaveTest, AFolderReplacedByALinkMidRunIsNotFollowed) {
  TempDir dir;
  const std::string first = dir.Write("site/a/one.htm", "one");
  dir.Write("site/a/page.htm", "page in a");
  dir.Write("elsewhere/page.htm", "page elsewhere");
  platform::FolderListings listings;
  platform::FolderHandles folders;
  ASSERT_TRUE(ReadAndSave(first, listings, folders, "one saved"));  // site/a is open now

  fs::rename(dir / "site/a", dir / "site/a-old");
  fs::create_directory_symlink("../elsewhere", dir / "site/a");
  auto saved = ReadAndSave(dir / "site/a/page.htm", listings, folders, "ours");

  ASSERT_FALSE(saved);
  EXPECT_STREQ(saved.error().why.c_str(), platform::kChangedMeanwhile);
  EXPECT_EQ(ReadFile(dir / "elsewhere/page.htm"), "page elsewhere");
  EXPECT_EQ(ReadFile(dir / "site/a-old/page.htm"), "page in a");
  EXPECT_EQ(ReadFile(dir / "site/a-old/one.htm"), "one saved");
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
}

TEST(FolderHandlesTest, EachFolderIsOpenedOnceAndFewAreKept) {
  TempDir dir;
  platform::FolderHandles folders(2);
  for (const char* name : {"a", "b", "a", "c", "a"})
    fs::create_directories(dir / name);
  auto a = folders.Open(dir / "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(folders.Open(dir / "a"), a);
  folders.Open(dir / "b");
  folders.Open(dir / "a");
  folders.Open(dir / "c");  // b, the least recently used, goes
  EXPECT_EQ(folders.Find(dir / "b"), nullptr);
  EXPECT_EQ(folders.Find(dir / "a"), a);
  EXPECT_EQ(folders.opens(), 3);
  EXPECT_EQ(folders.Open(dir / "missing"), nullptr);
}

// Pages saved from several threads at once, sharing the listings and the folder handles, some
// of them through a name in the wrong letter case, and some of them in the same folders.
TEST(LeanSaveTest, SavesFromSeveralThreadsAtOnce) {
  TempDir dir;
  constexpr int kThreads = 4, kPerThread = 60, kFolders = 3;
  std::vector<std::string> pages;
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kPerThread; ++k) {
      pages.push_back(dir.Write("site/f" + std::to_string(k % kFolders) + "/Page-" +
                                    std::to_string(t) + "-" + std::to_string(k) + ".htm",
                                "old " + std::to_string(k)));
    }
  }
  platform::FolderListings listings;
  platform::FolderHandles folders(2);  // fewer than the folders: handles come and go
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kPerThread; ++k) {
        std::string listed = pages[static_cast<size_t>(t * kPerThread + k)];
        if (k % 2 == 1)  // not as the file is named: found through the folder's listing
          listed = dir.path() + "/SITE" + listed.substr(dir.path().size() + 5);
        if (!ReadAndSave(listed, listings, folders,
                         "new " + std::to_string(t) + "/" + std::to_string(k)))
          ++failures;
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kPerThread; ++k) {
      EXPECT_EQ(ReadFile(pages[static_cast<size_t>(t * kPerThread + k)]),
                "new " + std::to_string(t) + "/" + std::to_string(k));
    }
  }
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
  EXPECT_EQ(listings.reads(), kFolders);  // each folder listed once, by whichever thread
}

// Slots for temporary files claimed from several threads at once are each claimed once.
TEST(PendingTempsTest, SlotsClaimedFromSeveralThreadsAreDistinct) {
  constexpr int kThreads = 4, kEach = 40;  // 160 of the 256 slots
  std::vector<std::vector<int>> slots(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (int k = 0; k < kEach; ++k)
          slots[static_cast<size_t>(t)].push_back(
              platform::AddPendingTemp(AT_FDCWD, "/nonexistent/x"));
        if (round + 1 < 50) {
          for (int slot : slots[static_cast<size_t>(t)])
            platform::DropPendingTemp(slot);
          slots[static_cast<size_t>(t)].clear();
        }
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  std::vector<int> all;
  for (const auto& s : slots)
    all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a slot given twice";
  EXPECT_EQ(all.front() >= 0, true);
  for (int slot : all)
    platform::DropPendingTemp(slot);
}

}  // namespace

// A signal handler that removes the pending temporary files while other threads go on saving
// (as they do until the signal ends the process) must leave none: no thread creates one after
// the removal. Run in a child process, as the removal is for good.
TEST(PendingTempsTest, NoneIsCreatedOnceTheHandlerHasRemovedThem) {
  TempDir dir;
  constexpr int kThreads = 2, kBefore = 10, kEach = 100;
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kEach; ++k)
      dir.Write(std::string("p").append(std::to_string(t)) + "-" + std::to_string(k) + ".html",
                "old");
  }
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::atomic<int> ready{0};
    std::atomic<bool> removed{false};
    std::vector<std::vector<platform::PreparedSave>> saves(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int k = 0; k < kEach; ++k) {
          if (k == kBefore) {  // the rest are tried while, and after, the handler removes
            ++ready;
            while (!removed.load()) {
            }
          }
          auto save = platform::PrepareSave(dir / (std::string("p").append(std::to_string(t)) +
                                                   "-" + std::to_string(k) + ".html"),
                                            "new");
          if (!save)
            return;
          saves[static_cast<size_t>(t)].push_back(std::move(save).value());
        }
      });
    }
    while (ready.load() < kThreads) {
    }
    removed.store(true);
    platform::RemovePendingTemp();
    for (std::thread& t : threads)
      t.join();
    // Ends at once, as the handler's process would: the saves never get to remove their files.
    ::_exit(Leftovers(dir).empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "temporary files were left after the removal";
}
