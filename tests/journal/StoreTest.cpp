// The journal's store: record fields that survive any bytes, the store folder the environment
// names, records read back from a journal cut short, pruning, and the store folders refused.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "Child.h"
#include "TempDir.h"
#include "journal/Journal.h"
#include "journal/Store.h"
#include "platform/PathText.h"
#include "text/Printable.h"
#include "vcl/core/Classes.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Checks the store from its smallest part up: the escaping of one field, the choice of the store
// folder, whole journals read back, undo marks, pruning, and the opening of the store folder
// itself. Journals are not made by a run here: JournalText builds the text, SiteFolder and AddRun
// lay it out on disk, and ReadJournal, ReadRunInfo or RunsOver read it again. Because RunInfo is a
// snapshot, the tests read it anew after each change to a run's files. The table-driven tests take
// their names from the `name` of each case.
std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b)
    s += static_cast<char>(b);
  return s;
}

// `name` ends up in the test's name, where googletest takes letters, digits and underscores, and
// no two cases of a suite may share one.
struct FieldCase {
  const char* name;
  // A std::string and not a char pointer, so that a field can hold a NUL byte.
  std::string field;
};

class FieldRoundTrip : public ::testing::TestWithParam<FieldCase> {};

// A field comes back as it went in, and its escaped form is one word of printable ASCII, so
// that a record line splits into its fields at spaces and ends at its line break.
TEST_P(FieldRoundTrip, ComesBackAsItWentInAndIsOneWord) {
  const std::string& field = GetParam().field;
  const std::string escaped = journal::EscapeField(field);
  EXPECT_EQ(journal::UnescapeField(escaped), field)
      << "escaped as " << text::PrintableAscii(escaped);
  // An empty field must still give a word, or splitting the line at spaces would lose it and shift
  // the fields after it.
  ASSERT_FALSE(escaped.empty());
  for (const char c : escaped) {
    // Plain char may be signed: 0xE9 would then be negative, and the message would print a
    // negative number.
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b > 0x20 && b < 0x7F) << "byte " << int(b) << " in " << escaped;
  }
}

// The fields with percent signs matter most: "%41%2" must not come back with an "A" in it, so the
// percent sign is itself escaped. The NUL case gives its length, 3, because the literal alone
// would end after "a".
INSTANTIATE_TEST_SUITE_P(Hostile, FieldRoundTrip,
                         ::testing::Values(FieldCase{"Empty", ""}, FieldCase{"Percent", "%"},
                                           FieldCase{"LooksEscaped", "%41%2"},
                                           FieldCase{"LooksEmpty", "%%"},
                                           FieldCase{"TrailingPercent", "page%"},
                                           FieldCase{"SpacesAndBreaks", " a b\r\nc\t\n"},
                                           FieldCase{"Nul", std::string("a\0b", 3)},
                                           FieldCase{"Utf8", "/site/Caf\xC3\xA9/\xE2\x82\xAC.htm"},
                                           FieldCase{"HighAndDel", "\x7F\x80\xFF"},
                                           FieldCase{"EveryByte", AllBytes()},
                                           FieldCase{"PlainPath", "/srv/www/Index.htm~"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST(Field, EscapesOnlyWhatWouldBreakARecord) {
  // A lone "%" stands for the empty field and cannot be mistaken for a percent sign, which is
  // written "%25". "!" (0x21) and "~" (0x7E) are the two ends of the range kept as it is; the
  // space just below and 0x7F just above are escaped.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "%"},         {"%", "%25"},    {"a b", "a%20b"},
      {"a\nb", "a%0Ab"}, {"\xE9", "%E9"}, {"/a/B.htm~", "/a/B.htm~"},
      {"\x7F", "%7F"},   {"!~", "!~"},
  };
  for (const auto& [field, escaped] : cases)
    EXPECT_EQ(journal::EscapeField(field), escaped) << text::PrintableAscii(field);
  // Lower-case hex digits, as a hand-edited journal may have them, are read too.
  EXPECT_EQ(journal::UnescapeField("%e9%2f"), "\xE9/");
}

// The three inputs in order of precedence, then the folder they should give; an empty string
// stands for an input that is not set.
struct StoreCase {
  const char* name;
  std::string given, xdg, home, expected;
};

class StoreFolderCase : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreFolderCase, NamesTheFolder) {
  const StoreCase& c = GetParam();
  EXPECT_EQ(journal::StoreFolder(c.given, c.xdg, c.home), c.expected);
}

// A given folder is taken word for word, even a relative one. Next comes the XDG folder, but only
// when absolute: "x/state" is passed over and the home folder used. With neither usable the answer
// is empty, so a caller must be ready for no store at all.
INSTANTIATE_TEST_SUITE_P(
    Environment, StoreFolderCase,
    ::testing::Values(StoreCase{"GivenWinsOverBoth", "/j", "/x", "/h", "/j"},
                      StoreCase{"GivenRelativeKept", "rel/j", "/x", "/h", "rel/j"},
                      StoreCase{"XdgStateHome", "", "/x/state", "/h", "/x/state/quillbrook"},
                      StoreCase{"XdgWithTrailingSlash", "", "/x/", "/h", "/x/quillbrook"},
                      StoreCase{"RelativeXdgIgnored", "", "x/state", "/h",
                                "/h/.local/state/quillbrook"},
                      StoreCase{"HomeOnly", "", "", "/home/u", "/home/u/.local/state/quillbrook"},
                      StoreCase{"RelativeXdgAndNoHome", "", "state", "", ""},
                      StoreCase{"Neither", "", "", "", ""}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A journal written by hand, in the format a run writes.
std::string JournalText(const std::string& root, const std::string& command, time_t started,
                        const std::vector<std::vector<std::string>>& records = {}) {
  // The space goes before each field but the first. Testing `out` for that works even when the
  // first field is empty, since its escaped form is "%" and not nothing.
  auto line = [](const std::vector<std::string>& fields) {
    std::string out;
    for (const std::string& f : fields)
      out.append(out.empty() ? "" : " ").append(journal::EscapeField(f));
    return out + "\n";
  };
  // These four lines are records 0 to 3, so the first entry of `records` is record 4, the number
  // that undo marks refer to.
  std::string text = line({"quillbrook-journal", "1"}) + line({"root", root}) +
                     line({"command", command}) + line({"started", std::to_string(started)});
  for (const auto& r : records)
    text += line(r);
  return text;
}

// A site's folder in the store, as a run makes it.
std::string SiteFolder(const std::string& store, const std::string& root) {
  const std::string folder = platform::Join(store, journal::SiteFolderName(root));
  WriteFile(folder + "/root", journal::EscapeField(root) + "\n");
  return folder;
}

// Called again with the same name, it replaces the run's journal; the test of the cut line relies
// on this to try three journals in one folder.
std::string AddRun(const std::string& site_folder, const std::string& name,
                   const std::string& journal_text) {
  const std::string run = site_folder + "/" + name;
  WriteFile(run + "/journal", journal_text);
  return run;
}

TEST(ReadJournal, LeavesOutALastLineCutShort) {
  TempDir dir;
  const std::string full = JournalText("/s p", "replace", 5, {{"rename", "/s p/A b", "/s p/a b"}});
  const std::string cut = "replace /s%20p/x.htm 0 1 2";  // no line break: the write was cut
  const std::string run = AddRun(dir.path(), "r", full + cut);
  const std::vector<journal::JournalLine> lines = journal::ReadJournal(run);
  // Four opening lines and the rename make five; the cut sixth is dropped without a trace, not
  // given back as a refused line.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4].number, 4u);
  ASSERT_TRUE(lines[4].decoded.record) << lines[4].decoded.why;
  EXPECT_EQ(*lines[4].decoded.record,
            journal::Record(journal::RenameRecord{"/s p/A b", "/s p/a b"}));
  ASSERT_TRUE(lines[1].decoded.record) << lines[1].decoded.why;
  EXPECT_EQ(*lines[1].decoded.record, journal::Record(journal::RootRecord{"/s p"}));
  const journal::RunInfo info = journal::ReadRunInfo(run);
  EXPECT_EQ(info.pages, 0) << "the cut record is not counted";
  EXPECT_EQ(info.renames, 1);
  EXPECT_FALSE(info.finished);

  // The same journal with its last line whole reads it, and the list counts what reads.
  AddRun(dir.path(), "r", full + "replace /s%20p/x.htm 0 1 2 3 4 5\n");
  EXPECT_EQ(journal::ReadJournal(run).size(), 6u);
  EXPECT_EQ(journal::ReadRunInfo(run).pages, 1);
  // The same short record, now ended by a line break, is reported as a line that does not decode.
  // The line break is what tells a write cut short from a malformed record.
  AddRun(dir.path(), "r", full + cut + "\n");
  const std::vector<journal::JournalLine> refused = journal::ReadJournal(run);
  ASSERT_EQ(refused.size(), 6u);
  EXPECT_FALSE(refused[5].decoded.record) << "a replace record of five fields";
  EXPECT_EQ(journal::ReadRunInfo(run).pages, 0);
}

// A missing journal and an empty one both read as no lines, with no error to tell them apart, and
// the run's root is then empty.
TEST(ReadJournal, ReadsNothingFromAMissingOrEmptyJournal) {
  TempDir dir;
  EXPECT_TRUE(journal::ReadJournal(dir / "none").empty());
  const std::string run = AddRun(dir.path(), "r", "");
  EXPECT_TRUE(journal::ReadJournal(run).empty());
  EXPECT_EQ(journal::ReadRunInfo(run).root, "");
}

// Three changes (records 4, 5 and 6): the run list counts what is left of them as marks are
// added, and a run whose every change is taken back or refused is undone whole once the undo
// that marked them ended.
TEST(Undone, MarksAddUpAndTheStateFollows) {
  TempDir dir;
  const std::string run = AddRun(
      dir.path(), "r",
      JournalText(
          "/s", "c", 1,
          {{"rename", "/s/A", "/s/a"}, {"rename", "/s/B", "/s/b"}, {"relink", "/s/l", "x", "y"}}));
  journal::RunInfo info = journal::ReadRunInfo(run);
  EXPECT_EQ(info.undone, journal::Undone::kNo);
  EXPECT_EQ(info.changes, 3);
  EXPECT_EQ(info.left, 3);
  platform::Result<platform::Folder> folder = journal::OpenRunFolder(info);
  ASSERT_TRUE(folder) << folder.error().Reason();
  // Record 6 is the relink, so `left` goes from 3 to 2. Record 2 is the command line of the
  // journal, which is there to show that a mark must name a change to count.
  ASSERT_TRUE(journal::AddMarks(folder.value(), journal::DoneMarks({6, 2}), false));
  info = journal::ReadRunInfo(run);
  EXPECT_EQ(info.undone, journal::Undone::kPartly);
  EXPECT_EQ(info.left, 2) << "record 2 is no change: its mark counts for nothing";
  // A refused change no longer counts as left, but is counted in `refusals` as well, so 2 goes
  // down to 1.
  ASSERT_TRUE(journal::AddMarks(folder.value(), journal::DoneMarks({5}, "refused"), false));
  info = journal::ReadRunInfo(run);
  EXPECT_EQ(info.left, 1);
  EXPECT_EQ(info.refusals, 1);
  ASSERT_TRUE(journal::AddMarks(folder.value(), journal::DoneMarks({4}, "declined"), false));
  info = journal::ReadRunInfo(run);
  EXPECT_EQ(info.left, 0);
  EXPECT_EQ(info.undone, journal::Undone::kPartly)
      << "every change done, declined or refused, but the undo that marked them did not end: "
         "what the run left behind may be there still";
  EXPECT_FALSE(journal::IsDone(info));
  // Marks for single changes never make the run whole by themselves: `left` was already 0 above,
  // and it is this line that moves the state from kPartly to kWhole.
  ASSERT_TRUE(journal::AddMarks(folder.value(), "whole\n", false));
  info = journal::ReadRunInfo(run);
  EXPECT_EQ(info.undone, journal::Undone::kWhole);
  EXPECT_EQ(info.declined, 1);
  EXPECT_TRUE(journal::IsDone(info));
  EXPECT_FALSE(journal::IsDone(info, true)) << "--force takes the change declined again";
  // Record 4 now has both a declined and a done mark, as marks are added and not replaced. Done
  // wins, so `declined` falls from 1 to 0 and the run counts as done even when forced.
  ASSERT_TRUE(journal::AddMarks(folder.value(), journal::DoneMarks({4}), false));
  info = journal::ReadRunInfo(run);
  EXPECT_EQ(info.declined, 0) << "taken back once forced";
  EXPECT_TRUE(journal::IsDone(info, true));
  // The file says both "whole" and "skipped" by now, and the state reported is kSkipped.
  ASSERT_TRUE(journal::AddMarks(folder.value(), "skipped\n", false));
  EXPECT_EQ(journal::ReadRunInfo(run).undone, journal::Undone::kSkipped);
}

// The marks are the user's file: a line that is no mark marks nothing, and is no crash.
TEST(Undone, ALineThatIsNoMarkMarksNothing) {
  struct Case {
    const char* text;
    std::set<size_t> done, declined, refused;
    bool whole, skipped;
  };
  // A number must be bare digits that fit: a sign, a space on either side, a hex prefix or
  // trailing letters void the line, and only that line, so 2 and 3 are still read in the first
  // case. A word and its number are parted by exactly one space. The "12" that ends the fourth
  // case has no line break and so marks nothing, like a journal line cut short.
  const Case cases[] = {
      {"3\nx\n-1\n4junk\n99999999999999999999999\n\n2\n", {2, 3}, {}, {}, false, false},
      {"+5\n 6\n7 \n0x8\nrefused\nrefused \nrefused 9x\nrefused 10\n", {}, {}, {10}, false, false},
      {"declined\ndeclined  3\ndeclined 4\ndeclined4\nrefused declined 5\n",
       {},
       {4},
       {},
       false,
       false},
      {"whole \nWHOLE\nskipped!\n12", {}, {}, {}, false, false},
      {"whole\nskipped\n", {}, {}, {}, true, true},
  };
  for (const Case& c : cases) {
    // The texts hold line breaks, which are made printable for the trace.
    SCOPED_TRACE(text::Printable(c.text));
    const journal::UndoneMarks marks = journal::ParseUndone(c.text);
    EXPECT_EQ(marks.done, c.done);
    EXPECT_EQ(marks.declined, c.declined);
    EXPECT_EQ(marks.refused, c.refused);
    EXPECT_EQ(marks.whole, c.whole);
    EXPECT_EQ(marks.skipped, c.skipped);
  }
}

class Prune : public ::testing::Test {
 protected:
  // Two sites, A with five runs and B with two; runs of A started a day apart, the oldest
  // first; runs of B now.
  void SetUp() override {
    // Run i of A is 5 - i days less an hour old: run 0 is 428400 seconds old and run 4 is 82800.
    // The hour keeps each age away from a whole number of days, so a slow test cannot push a run
    // over a limit. The two runs of B share one start time and differ by name.
    const time_t now = ::time(nullptr);
    const std::string a = SiteFolder(store(), "/srv/a");
    for (int i = 0; i < 5; ++i)
      a_runs.push_back(
          AddRun(a, "2026010" + std::to_string(i) + "-000000.000000000-1",
                 JournalText("/srv/a", "run " + std::to_string(i), now - (5 - i) * 86400 + 3600)));
    const std::string b = SiteFolder(store(), "/srv/b");
    for (int i = 0; i < 2; ++i)
      b_runs.push_back(AddRun(b, "2025010" + std::to_string(i) + "-000000.000000000-1",
                              JournalText("/srv/b", "b " + std::to_string(i), now)));
  }
  std::string store() const { return dir / "store"; }
  static bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

  TempDir dir;
  std::vector<std::string> a_runs, b_runs;  // oldest first
};

TEST_F(Prune, ListsRunsNewestFirstAndOnlyThoseOverTheSite) {
  const std::vector<journal::RunInfo> a = journal::RunsOver(store(), "/srv/a");
  ASSERT_EQ(a.size(), 5u);
  // The list is newest first and a_runs oldest first, hence 4 - i.
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_EQ(a[i].folder, a_runs[4 - i]);
  EXPECT_EQ(a[0].command, "run 4");
  EXPECT_EQ(journal::RunsOver(store(), "/srv").size(), 7u) << "a folder above both sites";
  EXPECT_TRUE(journal::RunsOver(store(), "/srv/a/sub").empty()) << "a folder below the root";
  EXPECT_TRUE(journal::RunsOver(store(), "/srv/ab").empty()) << "a name that only begins alike";
  // An empty root asks for the runs of every site, which the pruning tests below use.
  EXPECT_EQ(journal::RunsOver(store(), "").size(), 7u);
}

TEST_F(Prune, KeepsTheNewestNOfEachSite) {
  // Keeps two runs a site with no limit of age: 0 cannot mean "older than nothing", or the runs
  // kept here would go too. Of A's five runs three go, and of B's two none.
  const std::vector<std::string> removed = journal::PruneRuns(journal::RunsOver(store(), ""), 2, 0);
  EXPECT_EQ(removed.size(), 3u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Exists(a_runs[i]), i >= 3) << a_runs[i];
  for (const std::string& b : b_runs)
    EXPECT_TRUE(Exists(b)) << "the other site keeps its own two: " << b;
  // The site's own folder and its root file outlive the runs removed from it.
  EXPECT_TRUE(Exists(platform::FolderOf(a_runs[0]) + "/root"));
}

TEST_F(Prune, RemovesRunsOlderThanTheAgeGiven) {
  // Runs of A started 5 - i days ago less an hour: older than two days are runs 0 to 2.
  const std::vector<std::string> removed =
      journal::PruneRuns(journal::RunsOver(store(), "/srv/a"), 100, 2 * 86400);
  // Keeping 100 is more than A has, so age alone decides. The limit is 172800 seconds: run 2, at
  // 255600, goes, and run 3, at 169200, stays.
  EXPECT_EQ(removed.size(), 3u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Exists(a_runs[i]), i >= 3) << a_runs[i];
}

TEST_F(Prune, KeepZeroRemovesEveryRunOfTheSitesGiven) {
  // PruneRuns touches just the runs it is handed, so A is left alone although nothing is to be
  // kept.
  journal::PruneRuns(journal::RunsOver(store(), "/srv/b"), 0, 0);
  for (const std::string& b : b_runs)
    EXPECT_FALSE(Exists(b)) << b;
  for (const std::string& a : a_runs)
    EXPECT_TRUE(Exists(a)) << a;
}

TEST(SiteFolderName, KeepsSafeCharactersAndTellsRootsApart) {
  // The readable part is the last name of the path, "x y", with its space turned into "_"; a dash
  // and a suffix follow.
  const std::string name = journal::SiteFolderName("/srv/My Site/../x y");
  EXPECT_EQ(name.substr(0, 4), "x_y-");
  // Both roots end in "site", so the difference has to come from the suffix. It must also be the
  // same at each call, or a later run would not find the site's folder again.
  EXPECT_NE(journal::SiteFolderName("/a/site"), journal::SiteFolderName("/b/site"));
  EXPECT_EQ(journal::SiteFolderName("/a/site"), journal::SiteFolderName("/a/site"));
  const std::string hidden = journal::SiteFolderName("/srv/.hidden");
  EXPECT_NE(hidden[0], '.') << hidden;
  EXPECT_EQ(journal::SiteFolderName("/").substr(0, 5), "site-");
  // The readable part is cut to 32 characters, and the dash and a suffix of 16 make the other 17,
  // so a long name still fits as one folder name.
  EXPECT_EQ(journal::SiteFolderName("/srv/" + std::string(200, 'a')).size(), 32u + 17u);
}

struct StoreShape {
  const char* name;
  // Makes the store at `path`; "" or why the case cannot be made here.
  std::string (*make)(const std::string& path);
  // Whether OpenStore should take the store once `make` has prepared it.
  bool accepted;
};

std::string MakeFolder(const std::string& path, mode_t mode) {
  // The mode given to mkdir is narrowed by the umask, so chmod sets it exactly. With a umask of
  // 022, a folder asked for as 0770 would come out as 0750 and the group-writable case would test
  // nothing.
  if (::mkdir(path.c_str(), 0700) != 0 || ::chmod(path.c_str(), mode) != 0)
    return std::string("cannot make ") + path + ": " + std::strerror(errno);
  return {};
}

class OpenStoreShape : public ::testing::TestWithParam<StoreShape> {};

TEST_P(OpenStoreShape, RefusesWhatOthersCouldWriteIn) {
  TempDir dir;
  const std::string store = dir / "store";
  // A case that cannot be set up here is skipped with its reason, not passed.
  if (std::string why = GetParam().make(store); !why.empty())
    GTEST_SKIP() << why;
  platform::Result<platform::Fd> opened = journal::OpenStore(store);
  EXPECT_EQ(bool(opened), GetParam().accepted);
  if (!opened) {
    // Whatever the shape refused, the error names the store's own path and the create operation.
    EXPECT_EQ(opened.error().path, store);
    EXPECT_EQ(opened.error().op, platform::Op::kCreate);
  }
}

// Being readable by others is accepted, being writable by group or others is not. The sticky bit
// changes nothing: in a 01777 folder others still cannot delete the owner's files, but they can
// add their own.
INSTANTIATE_TEST_SUITE_P(
    Shapes, OpenStoreShape,
    ::testing::Values(
        StoreShape{"Missing", [](const std::string&) { return std::string(); }, true},
        StoreShape{"Private", [](const std::string& p) { return MakeFolder(p, 0700); }, true},
        StoreShape{"ReadableByOthers", [](const std::string& p) { return MakeFolder(p, 0755); },
                   true},
        StoreShape{"GroupWritable", [](const std::string& p) { return MakeFolder(p, 0770); },
                   false},
        StoreShape{"WorldWritable", [](const std::string& p) { return MakeFolder(p, 0777); },
                   false},
        StoreShape{"StickyWorldWritable", [](const std::string& p) { return MakeFolder(p, 01777); },
                   false},
        StoreShape{"SymbolicLinkToAPrivateFolder",
                   [](const std::string& p) {
                     // The folder behind the link is private and would be accepted by itself, so
                     // the link is the one ground for refusing.
                     if (std::string why = MakeFolder(p + "-real", 0700); !why.empty())
                       return why;
                     if (::symlink((p + "-real").c_str(), p.c_str()) != 0)
                       return std::string("cannot make a symbolic link: ") + std::strerror(errno);
                     return std::string();
                   },
                   false},
        StoreShape{"AFile",
                   [](const std::string& p) {
                     WriteFile(p, "x");
                     return std::string();
                   },
                   false},
        StoreShape{"OwnedByNobody",
                   [](const std::string& p) {
                     if (::geteuid() != 0)
                       return std::string("only root can give a folder to nobody");
                     // Mode 0700 leaves the owner as the one thing wrong with this folder.
                     if (std::string why = MakeFolder(p, 0700); !why.empty())
                       return why;
                     if (::chown(p.c_str(), testing_support::kNobody, testing_support::kNogroup) !=
                         0)
                       return std::string("cannot chown: ") + std::strerror(errno);
                     return std::string();
                   },
                   false}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(OpenStore, MakesAMissingStoreAndTheFoldersAboveItPrivate) {
  TempDir dir;
  const std::string store = dir / "a/b/store";
  platform::Result<platform::Fd> opened = journal::OpenStore(store);
  ASSERT_TRUE(opened) << vcl::Describe(opened.error());
  EXPECT_TRUE(opened.value().valid());
  for (const std::string& folder : {dir / "a", dir / "a/b", store}) {
    // lstat does not follow links, so a link to a folder would fail the check below.
    struct stat st;
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}

}  // namespace
