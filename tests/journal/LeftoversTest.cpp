// The temporary files undo removes after a run cut short: exactly the regular files and links
// below the run's root named with the run's token, and nothing of a run that got to its end.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "journal/Leftovers.h"
#include "journal/Records.h"
#include "journal/Store.h"
#include "platform/Files.h"
#include "platform/PathText.h"

namespace {

using testing_support::TempDir;

constexpr const char* kToken = "0a1b2c3d";
const std::string kOurs = std::string(kToken) + "0123456789abcdef";        // 24 hex digits
const std::string kOthers = std::string("9f9f9f9f") + "0123456789abcdef";  // another run's

std::vector<journal::JournalLine> Lines(const std::vector<journal::Record>& records) {
  std::vector<journal::JournalLine> lines;
  for (const journal::Record& r : records)
    lines.push_back({lines.size(), journal::Decode(journal::Encode(r))});
  return lines;
}

class LeftoversTest : public ::testing::Test {
 protected:
  LeftoversTest() {
    testing_support::WriteFile(dir / "site/.keep", "");
    site = platform::CanonicalPath(dir / "site").value();
  }
  std::string At(const std::string& name) const { return platform::Join(site, name); }
  void Write(const std::string& name) const { testing_support::WriteFile(At(name), "x"); }
  std::vector<journal::Record> CutShort() const {
    return {journal::HeaderRecord{1}, journal::RootRecord{site}, journal::CommandRecord{"run"},
            journal::StartedRecord{1}, journal::TempsRecord{kToken}};
  }
  std::vector<std::string> Remove(const std::vector<journal::Record>& records, bool dry_run,
                                  std::vector<std::string>& failed) const {
    std::vector<std::string> removed = journal::RemoveLeftovers(Lines(records), dry_run, failed);
    std::sort(removed.begin(), removed.end());
    return removed;
  }

  TempDir dir;
  std::string site;
};

TEST_F(LeftoversTest, RemovesTheRunsTemporaryFilesAndLinksOnly) {
  struct Entry {
    std::string name;
    bool removed;
  };
  const std::vector<Entry> entries = {
      {".page.htm.quillbrook-" + kOurs, true},  // a save's new file
      {"sub/.a.htm.rename-" + kOurs, false},    // a file half way through a rename: the site's
      {"sub/deep/.b.htm~.quillbrook-" + kOurs, true},
      {".page.htm.quillbrook-" + kOthers, false},              // another run's
      {".page.htm.quillbrook-" + kOurs.substr(0, 12), false},  // an earlier version's form
      {"page.htm.quillbrook-" + kOurs, false},                 // not hidden: not a name of ours
      {".page.htm.other-" + kOurs, false},                     // not one of our tags
      {"page.htm", false},
  };
  for (const Entry& e : entries)
    Write(e.name);
  const std::string link =
      ".l.link-" + kOurs;  // a link being replaced: the link goes, not its file
  ASSERT_EQ(::symlink("page.htm", At(link).c_str()), 0);
  const std::string folder = ".f.rename-" + kOurs;  // a folder half way: the rename's to finish
  ASSERT_EQ(::mkdir(At(folder).c_str(), 0755), 0);
  // A link to a folder elsewhere is not followed into.
  testing_support::WriteFile(dir / "elsewhere/.x.quillbrook-" + kOurs, "x");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), At("out").c_str()), 0);

  std::vector<std::string> failed;
  for (const bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "dry run" : "run");
    std::vector<std::string> want = {At(link)};
    for (const Entry& e : entries)
      if (e.removed)
        want.push_back(At(e.name));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Remove(CutShort(), dry_run, failed), want);
    EXPECT_TRUE(failed.empty());
    for (const Entry& e : entries)
      EXPECT_EQ(platform::Exists(At(e.name)), !e.removed || dry_run) << e.name;
  }
  EXPECT_TRUE(platform::Exists(At("page.htm"))) << "the link's file stays";
  EXPECT_TRUE(platform::Exists(At(folder)));
  EXPECT_TRUE(platform::Exists(dir / "elsewhere/.x.quillbrook-" + kOurs));
}

// A finished run removed its own; a journal with no token (an earlier version) names none.
TEST_F(LeftoversTest, NamesNoneForAFinishedRunOrOneWithNoToken) {
  Write(".page.htm.quillbrook-" + kOurs);
  std::vector<journal::Record> finished = CutShort();
  finished.push_back(journal::FinishedRecord{2});
  std::vector<journal::Record> no_token = CutShort();
  no_token.pop_back();
  for (const auto& records : {finished, no_token}) {
    std::vector<std::string> failed;
    EXPECT_TRUE(Remove(records, false, failed).empty());
  }
  EXPECT_TRUE(platform::Exists(At(".page.htm.quillbrook-" + kOurs)));
}

// A kill between the two steps of a case-only rename leaves the file (or folder) under the
// middle name; undo first gives it the rename's new name, where the rename's own undo finds it.
TEST_F(LeftoversTest, AHalfDoneRenameIsFinished) {
  struct Case {
    const char* name;
    std::vector<std::string> there;  // relative to the site
    std::vector<journal::Record> renames;
    std::vector<std::string> finished;  // relative to the site
    std::vector<std::string> after;     // what is then there
  };
  const std::string middle = ".Page.HTM.rename-" + kOurs;
  const std::vector<Case> cases = {
      {"OneFile",
       {"Sec/" + middle},
       {journal::RenameRecord{At("Sec/Page.HTM"), At("Sec/page.htm")}},
       {"Sec/page.htm"},
       {"Sec/page.htm"}},
      {"InAFolderRenamedLater",
       {"sec/" + middle},
       {journal::RenameRecord{At("Sec/Page.HTM"), At("Sec/page.htm")},
        journal::RenameRecord{At("Sec"), At("sec")}},
       {"sec/page.htm"},
       {"sec/page.htm"}},
      {"AFolder",
       {".Sec.rename-" + kOurs + "/page.htm"},
       {journal::RenameRecord{At("Sec"), At("sec")}},
       {"sec"},
       {"sec/page.htm"}},
      {"OldNameStillThere",
       {"Sec/" + middle, "Sec/Page.HTM"},
       {journal::RenameRecord{At("Sec/Page.HTM"), At("Sec/page.htm")}},
       {},
       {"Sec/" + middle, "Sec/Page.HTM"}},
      {"AnotherRunsMiddle",
       {"Sec/.Page.HTM.rename-" + kOthers},
       {journal::RenameRecord{At("Sec/Page.HTM"), At("Sec/page.htm")}},
       {},
       {"Sec/.Page.HTM.rename-" + kOthers}},
      {"AnotherFilesMiddle",
       {"Sec/.Other.HTM.rename-" + kOurs},
       {journal::RenameRecord{At("Sec/Page.HTM"), At("Sec/page.htm")}},
       {},
       {"Sec/.Other.HTM.rename-" + kOurs}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(site);
    testing_support::WriteFile(site + "/.keep", "");
    for (const std::string& name : c.there)
      Write(name);
    std::vector<journal::Record> records = CutShort();
    records.insert(records.end(), c.renames.begin(), c.renames.end());
    std::vector<std::string> failed;
    std::vector<std::string> want;
    for (const std::string& name : c.finished)
      want.push_back(At(name));
    EXPECT_EQ(journal::FinishHalfDoneRenames(Lines(records), false, failed), want);
    EXPECT_TRUE(failed.empty());
    for (const std::string& name : c.after)
      EXPECT_TRUE(platform::Exists(At(name))) << name;
  }
}

}  // namespace
