// What the journal's tests share: a site and a store in a temporary folder, a journal begun
// over the site, and the changes a run makes, each recorded first as a run records it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "journal/Journal.h"
#include "journal/Records.h"
#include "journal/Store.h"
#include "platform/Entries.h"
#include "platform/Files.h"
#include "platform/Folder.h"
#include "platform/PathText.h"
#include "platform/Place.h"
#include "vcl/core/Classes.h"

namespace journal_tests {

// Public, so that the cases of a table can use it.
class JournalRun : public ::testing::Test {
 public:
  JournalRun() {
    testing_support::WriteFile(dir / "site/.keep", "");
    site = platform::CanonicalPath(dir / "site").value();
    store = dir / "store";
  }

  std::unique_ptr<journal::Journal> Begin(int keep = journal::kDefaultKeep) {
    journal::Settings settings;
    settings.store = store;
    settings.command = "quillbrook-cli test";
    settings.sync = false;
    settings.keep = keep;
    platform::Result<std::unique_ptr<journal::Journal>> begun =
        journal::Journal::Begin(settings, site);
    EXPECT_TRUE(begun) << vcl::Describe(begun.error());
    return begun ? std::move(begun).value() : nullptr;
  }

  std::string At(const std::string& name) const { return platform::Join(site, name); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    testing_support::WriteFile(At(name), bytes);
    return At(name);
  }
  // A hidden name beside `name` (relative to the site), for the new file a save writes first.
  static std::string Beside(const std::string& name) {
    const std::string folder = platform::FolderOf(name);
    return (folder == "." ? "" : folder + "/") + "." + platform::NameOf(name) + ".new";
  }
  static platform::FileStamp Stamp(const std::string& path) {
    platform::Result<platform::FileStamp> st = platform::NameStamp(path);
    EXPECT_TRUE(st) << path;
    return st ? st.value() : platform::FileStamp{};
  }
  static platform::Place PlaceOf(const std::string& path) {
    platform::Result<platform::Place> place = platform::PlaceOfName(path);
    EXPECT_TRUE(place) << vcl::Describe(place.error());
    return place.value();
  }
  std::shared_ptr<const platform::Folder> SiteFolder() const {
    return std::make_shared<const platform::Folder>(
        platform::OpenFolderFollowingLinks(site).value());
  }

  // The page `name` replaced by `bytes` as a save replaces it: the new file written beside it,
  // recorded, and (when `make`) renamed over it.
  void Replace(journal::Journal& j, const std::string& name, const std::string& bytes,
               bool make = true) {
    const std::string page = At(name);
    const std::string fresh = Write(Beside(name), bytes);
    platform::FileStamp old = Stamp(page);
    ASSERT_TRUE(j.Replacing(PlaceOf(page), old, Stamp(fresh)));
    ASSERT_TRUE(j.Durable());
    if (make)
      ASSERT_EQ(std::rename(fresh.c_str(), page.c_str()), 0);
    else
      std::remove(fresh.c_str());
  }

  // The records of a run's journal, in order; a line that is no record fails the test.
  static std::vector<journal::Record> Records(const std::string& run_folder) {
    std::vector<journal::Record> records;
    for (const journal::JournalLine& line : journal::ReadJournal(run_folder)) {
      EXPECT_TRUE(line.decoded.record) << line.decoded.why;
      if (line.decoded.record)
        records.push_back(*line.decoded.record);
    }
    return records;
  }

  testing_support::TempDir dir;
  std::string site;   // its real path
  std::string store;  // the journals' store
};

}  // namespace journal_tests
