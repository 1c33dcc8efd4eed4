// `quillbrook-cli check` end to end, on a small site with each kind of reference.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "cli/Cli.h"

namespace {

using testing_support::TempDir;

using Result = testing_support::CliResult;
using testing_support::RunCli;

// Splits at "\n". The newline that ends the text adds no empty last element and an empty text
// gives an empty vector, so a list compared with the result has one entry per printed line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// "Новости" and "Архив" in Windows-1251.
const std::string kNews = "\xcd\xee\xe2\xee\xf1\xf2\xe8";
const std::string kArchive = "\xc0\xf0\xf5\xe8\xe2";

// The site: mixed-case names, a root-relative link, folder links, percent-escapes, entities,
// external links, each kind of reference, and a page in Windows-1251. Folder names are
// lowercase, as `lowercase` renames files only.
void WriteSite(const TempDir& dir) {
  dir.Write(
      "site/index.htm",
      "<html><head><title>Fixture</title>\n"
      "<link rel=\"stylesheet\" href=\"Style.CSS\">\n"
      "<script src=\"js/app.js\"></script>\n"
      "</head><body background=\"images/bg.gif\">\n"
      "<a href=\"Guide.htm\">guide</a> <a href=\"/Guide.htm#intro\">rooted</a>\n"
      "<a href=\"docs/\">docs</a> <a href=\"/docs/Map.htm\">map</a>\n"
      "<img src=\"Images/Logo.GIF\" alt=\"logo\">\n"
      "<a href=\"Read%20Me.htm?v=2\">read me</a> <a href=\"Q&amp;A.htm\">q&amp;a</a>\n"
      "<a href=\"http://example.com/Index.htm\">x</a> <a href=\"mailto:me@example.com\">m</a> "
      "<a href=\"//cdn.example.com/x.js\">c</a> <a href=\"#top\">t</a> "
      "<a href=\"javascript:void(0)\">j</a>\n"
      "<a\n"
      "  href=\"Gone.htm\">gone</a>\n"
      "<map name=\"m\"><area href=\"docs/Map.htm\" alt=\"map\"></map>\n"
      "<table background=\"images/bg.gif\"><tr><td background=\"images/cell.gif\">x</td>"
      "</tr></table>\n"
      "<iframe src=\"frames.htm\"></iframe> <embed src=\"media/clip.swf\"> "
      "<input type=\"image\" src=\"images/go.gif\">\n"
      "<!-- <a href=\"Commented.htm\"> -->\n"
      "</body></html>\n");
  // "../../../Guide.htm" climbs from site/docs to site, then to the test's folder, then above it,
  // so it leaves the root. "./" names the folder itself and needs its index page, which here is
  // spelled Index.htm and so counts as a case mismatch.
  dir.Write("site/docs/Index.htm",
            "<html><body>\n"
            "<a href=\"../Index.htm\">home</a> <a href=\"../../../Guide.htm\">above the root</a>\n"
            "<a href=\"/docs/map.htm\">map</a> <a href=\"./\">here</a>\n"
            "</body></html>\n");
  dir.Write("site/docs/Map.htm", "<img src=\"../images/Logo.gif\"></body>");
  // "nav/" is satisfied by nav/index.html, so an index page may end in .html as well. That leaves
  // docs/map.htm as this page's one finding.
  dir.Write("site/frames.htm",
            "<html><frameset cols=\"20%,*\">\n"
            "<frame src=\"nav/\"><frame src=\"docs/map.htm\">\n"
            "</frameset></html>\n");
  dir.Write("site/nav/index.html", "<a href=\"../index.htm\" target=\"_top\">home</a></body>");
  dir.Write("site/cp1251.htm",
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
            "charset=windows-1251\">\n"
            "<title>" +
                kNews +
                "</title></head><body>\n"
                "<p>\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0</p>\n"
                "<a href=\"" +
                kNews +
                ".htm\">news</a>\n"
                "<a href=\"GUIDE.htm\">guide</a> <a href=\"" +
                kArchive +
                ".htm\">archive</a>\n"
                "</body></html>\n");
  // A UTF-8 file system: the page's reference is read as Windows-1251 and finds this name.
  dir.Write("site/Новости.htm", "<p>\xcd\xee\xe2\xee\xf1\xf2\xe8</p></body>");
  // Its one link matches index.htm exactly, so checking this page by itself gives one reference
  // and no finding. Several tests below count on that.
  dir.Write("site/Guide.htm", "<a href=\"index.htm\">home</a></body>");
  // Found only if "Read%20Me.htm?v=2" loses its query and has %20 turned into a space.
  dir.Write("site/Read Me.htm", "</body>");
  // Found only if the entity in "Q&amp;A.htm" is decoded before the lookup.
  dir.Write("site/Q&A.htm", "</body>");
  // These files only have to exist, so their content does not matter. Style.css and
  // images/Logo.gif differ in case from index.htm's references on purpose, while docs/Map.htm
  // names the logo correctly.
  for (const char* file : {"Style.css", "js/app.js", "images/bg.gif", "images/Logo.gif",
                           "images/cell.gif", "images/go.gif", "media/clip.swf"})
    dir.Write(std::string("site/") + file, "x");
}

// SetUp runs before each test, so each one works on a fresh copy of the site and may rewrite or
// rename its files without affecting the others.
class CheckCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteSite(dir); }
  std::string site() const { return dir / "site"; }
  // Where "../../../Guide.htm" from site/docs leads: beside the test's folder.
  std::string Above(const std::string& name = "Guide.htm") const {
    // The path is built from the folder's parent because the report prints the resolved target,
    // without "..". The name is a parameter because the reference itself is lowercased in one of
    // the tests.
    return std::filesystem::path(dir.path()).parent_path().string() + "/" + name;
  }
  TempDir dir;
};

// The 29 references are 17 in index.htm, 4 in docs/Index.htm, 3 in cp1251.htm, 2 in frames.htm and
// one each in docs/Map.htm, nav/index.html and Guide.htm. The 8 case mismatches are part of the 10
// missing, the other two being Архив.htm and Gone.htm. The reference outside the root is counted
// apart, which makes 11 lines of findings.
TEST_F(CheckCommandTest, FindsExactlyTheBrokenReferencesAndNamesTheCaseMismatches) {
  Result r = RunCli({"check", site()});
  EXPECT_EQ(r.code, 1) << r.err;
  // The summary goes to standard error, so that standard output is only findings.
  EXPECT_EQ(r.err,
            "10 pages read, 29 references checked, 10 missing, 8 case mismatches, 1 outside the "
            "root\n");
  const std::string s = site() + "/";
  // The whole list is compared, so order counts: by page, then by position in the page. The
  // suggested name keeps the form of the reference: a rooted one stays rooted (/docs/Map.htm), a
  // relative one stays relative (../index.htm).
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{
                s + "cp1251.htm:5: GUIDE.htm: missing (case mismatch: Guide.htm exists)",
                s + "cp1251.htm:5: Архив.htm: missing",
                s + "docs/Index.htm:2: ../Index.htm: missing (case mismatch: ../index.htm exists)",
                s + "docs/Index.htm:2: ../../../Guide.htm: outside the root (" + Above() + ")",
                s + "docs/Index.htm:3: /docs/map.htm: missing (case mismatch: /docs/Map.htm "
                    "exists)",
                s + "docs/Index.htm:3: ./: missing (case mismatch: Index.htm exists)",
                s + "frames.htm:2: docs/map.htm: missing (case mismatch: docs/Map.htm exists)",
                s + "index.htm:2: Style.CSS: missing (case mismatch: Style.css exists)",
                s + "index.htm:6: docs/: missing (case mismatch: docs/Index.htm exists)",
                s + "index.htm:7: Images/Logo.GIF: missing (case mismatch: images/Logo.gif "
                    "exists)",
                s + "index.htm:11: Gone.htm: missing",
            }));
}

// Rebuilds the text report's line from the JSON fields and compares the two, so a change to the
// wording or the fields of one format has to be matched in the other.
TEST_F(CheckCommandTest, JsonGivesOneParsableObjectPerFinding) {
  Result text = RunCli({"check", site()});
  Result json = RunCli({"check", "--format", "json", site()});
  EXPECT_EQ(json.code, 1);
  EXPECT_EQ(json.err, text.err);
  std::vector<std::string> text_lines = Lines(text.out);
  std::vector<std::string> json_lines = Lines(json.out);
  // The loop uses one index for both lists, so it must not start if their lengths differ.
  ASSERT_EQ(json_lines.size(), text_lines.size());
  for (size_t i = 0; i < json_lines.size(); ++i) {
    nlohmann::json j = nlohmann::json::parse(json_lines[i]);
    std::string rebuilt = j["page"].get<std::string>() + ":" +
                          std::to_string(j["line"].get<int>()) + ": " +
                          j["reference"].get<std::string>() + ": ";
    // For a reference outside the root, "target" is the same resolved path that the text report
    // puts in parentheses.
    if (j["kind"] == "outside the root")
      rebuilt += "outside the root (" + j["target"].get<std::string>() + ")";
    else
      rebuilt += "missing";
    // "kind" must agree with "case_mismatch": a name there goes with "case mismatch", and null
    // goes with one of the other two kinds.
    EXPECT_EQ(j["kind"], j["case_mismatch"].is_null()
                             ? (j["kind"] == "outside the root" ? "outside the root" : "missing")
                             : "case mismatch");
    if (!j["case_mismatch"].is_null())
      rebuilt += " (case mismatch: " + j["case_mismatch"].get<std::string>() + " exists)";
    // Index 1 is the second finding, the archive link of cp1251.htm. It is checked against literal
    // names, and the continue skips the comparison with the text line.
    if (i == 1) {
      // The Windows-1251 name comes decoded.
      EXPECT_EQ(j["reference"], "Архив.htm");
      EXPECT_TRUE(j["target"].get<std::string>().ends_with("/site/Архив.htm")) << j["target"];
      continue;
    }
    EXPECT_EQ(rebuilt, text_lines[i]);
    EXPECT_TRUE(j["target"].get<std::string>().starts_with("/")) << j["target"];
  }
}

// replace lowercases the links and lowercase renames the files, mending what replace leaves alone,
// such as frame sources. All 8 case mismatches disappear, and what had no target before still has
// none. "Gone.htm" and "../../../Guide.htm" are now reported in lowercase, but Архив.htm keeps its
// Cyrillic capital. The count of references stays at 29.
TEST_F(CheckCommandTest, AfterReplaceAndLowercaseOnlyWhatWasBrokenBeforeIsMissing) {
  ASSERT_EQ(RunCli({"replace", "--no-fsync", "--marker", "<!--tail-->", site()}).code, 0);
  Result lower = RunCli({"lowercase", site()});
  ASSERT_EQ(lower.code, 0) << lower.err;
  Result r = RunCli({"check", site()});
  EXPECT_EQ(r.code, 1);
  const std::string s = site() + "/";
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              s + "cp1251.htm:5: Архив.htm: missing",
                              s + "docs/index.htm:2: ../../../guide.htm: outside the root (" +
                                  Above("guide.htm") + ")",
                              s + "index.htm:11: gone.htm: missing",
                          }));
  EXPECT_EQ(r.err,
            "10 pages read, 29 references checked, 2 missing, 0 case mismatches, 1 outside the "
            "root\n");
}

// Uses a small site of its own, correct at the start. replace leaves the frame's "Nav.htm" as
// written, then lowercase renames the file to nav.htm, and the reference no longer matches.
TEST_F(CheckCommandTest, AFrameSourceIsNotLowercasedByReplaceAndCheckSaysSo) {
  TempDir small;
  small.Write("frames.htm", "<frameset><frame src=\"Nav.htm\"></frameset></body>");
  small.Write("Nav.htm", "</body>");
  Result before = RunCli({"check", small.path()});
  EXPECT_EQ(before.code, 0) << before.out;
  EXPECT_EQ(before.out, "");
  // The summary leaves out the "outside the root" part when that count is zero, and uses the
  // singular for one reference.
  EXPECT_EQ(before.err, "2 pages read, 1 reference checked, 0 missing, 0 case mismatches\n");
  ASSERT_EQ(RunCli({"replace", "--no-fsync", "--marker", "<!--tail-->", small.path()}).code, 0);
  // Without its mending, which would rewrite the frame's source to the new name.
  ASSERT_EQ(RunCli({"lowercase", "--no-fix-links", small.path()}).code, 0);
  Result after = RunCli({"check", small.path()});
  EXPECT_EQ(after.code, 1);
  EXPECT_EQ(Lines(after.out)[0],
            small / "frames.htm:1: Nav.htm: missing (case mismatch: nav.htm exists)");
}

// Checks the same page under three roots. Its findings come in the same order each time, so index
// 2 is "/docs/map.htm" in every run.
TEST_F(CheckCommandTest, RootRelativeReferencesNeedTheRightRoot) {
  const std::string page = dir / "site/docs/Index.htm";
  // Alone, the page's own folder is the root, so "/docs/map.htm" is looked for under docs/,
  // and "../Index.htm" leads out of it.
  Result alone = RunCli({"check", page});
  EXPECT_EQ(Lines(alone.out)[0],
            page + ":2: ../Index.htm: outside the root (" + site() + "/Index.htm)");
  EXPECT_EQ(Lines(alone.out)[2], page + ":3: /docs/map.htm: missing");
  Result rooted = RunCli({"check", "--root", site(), page});
  EXPECT_EQ(Lines(rooted.out)[2],
            page + ":3: /docs/map.htm: missing (case mismatch: /docs/Map.htm exists)");
  // Pages from a list count for the common folder too.
  Result listed = RunCli({"check", "--list", "-"}, page + "\n" + site() + "/index.htm\n");
  // The common folder of site/docs/Index.htm and site/index.htm is site, so the result is the same
  // as with --root. The totals are the sums of the two pages: 4 + 17 references, 3 + 4 missing,
  // and 6 mismatches because Gone.htm has no near match.
  EXPECT_EQ(Lines(listed.out)[2],
            page + ":3: /docs/map.htm: missing (case mismatch: /docs/Map.htm exists)");
  EXPECT_EQ(listed.err,
            "2 pages read, 21 references checked, 7 missing, 6 case mismatches, 1 outside the "
            "root\n");
}

// A <base href> above the root: the references through it are outside the root, not checked
// against the files beside the root.
TEST(CheckBaseTest, ReferencesThroughABaseAboveTheRootAreOutsideIt) {
  TempDir dir;
  // The capital P matters: if this file were looked at, the report would offer it as a case
  // mismatch instead of saying "outside the root".
  dir.Write("outside/Page.htm", "x");
  dir.Write("site/Top.htm", "x");
  // The base applies to page.htm, which resolves to outside/page.htm. "/Top.htm" still starts from
  // the root and finds site/Top.htm, so two references are checked and one is reported. The base's
  // own href is not counted.
  const std::string page = dir.Write(
      "site/index.htm", "<base href=\"../outside/\"><a href=page.htm>\n<a href=/Top.htm>");
  Result r = RunCli({"check", dir / "site"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, page + ":1: page.htm: outside the root (" + (dir / "outside/page.htm") + ")\n");
  EXPECT_EQ(
      r.err,
      "2 pages read, 2 references checked, 0 missing, 0 case mismatches, 1 outside the root\n");
}

// A page that cannot be opened makes the exit code 1 even when no reference is missing. It is
// counted in a part of its own, not among the pages read.
TEST_F(CheckCommandTest, AnUnreadablePageIsReportedAndTheRestAreChecked) {
  Result r = RunCli({"check", dir / "nope.htm", site() + "/Guide.htm"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "quillbrook-cli: Cannot open file " + (dir / "nope.htm") +
                ": No such file or directory\n"
                "1 page read, 1 reference checked, 0 missing, 0 case mismatches, 1 page could not "
                "be read\n");
}

// Files and folders may be mixed. The common folder, site, is the root, so "../index.htm" from nav
// stays inside it. The two references are that one and Guide.htm's link, as Q&A.htm has none.
TEST_F(CheckCommandTest, NothingMissingExitsZero) {
  Result r = RunCli({"check", site() + "/Guide.htm", site() + "/nav", dir / "site/Q&A.htm"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "3 pages read, 2 references checked, 0 missing, 0 case mismatches\n");
  TempDir empty;
  // A folder without pages is a success, not a usage error.
  EXPECT_EQ(RunCli({"check", empty.path()}).code, 0);
}

// Usage errors exit with 2 and write nothing to standard output, which keeps them apart from the 1
// of a run with findings. A --root or --list that does not exist belongs here, while a named page
// that does not exist gives 1.
TEST_F(CheckCommandTest, WrongUsageExitsTwo) {
  // Apart from the first case, which names no page, a valid site is given each time, so the error
  // can only come from the option.
  const std::vector<std::vector<std::string>> cases = {
      {"check"},
      {"check", "--format", "xml", site()},
      {"check", "--root", dir / "nope", site()},
      {"check", "--root", dir / "site/index.htm", site()},
      {"check", "--list", dir / "no-such-list", site()},
      {"check", "--bogus", site()},
      {"check", "--encoding", "no-such-encoding", site()},
  };
  for (const std::vector<std::string>& args : cases) {
    Result r = RunCli(args);
    EXPECT_EQ(r.code, 2) << args.back() << ": " << r.err;
    EXPECT_NE(r.err, "") << args.back();
    EXPECT_EQ(r.out, "") << args.back();
  }
}

// A named page is found as replace finds it, whatever its letter case, and a file named twice
// (or in two letter cases) is read once.
TEST_F(CheckCommandTest, NamedPagesAreFoundRegardlessOfCaseAndReadOnce) {
  // GUIDE.HTM resolves to Guide.htm and is read first, so the two exact names after it are the
  // repeats. The notes give the real file name and do not change the exit code.
  const std::string guide = site() + "/Guide.htm";
  Result r = RunCli({"check", site() + "/GUIDE.HTM", guide, guide});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "quillbrook-cli: " + guide + ": already checked in this run\n" +
                       "quillbrook-cli: " + guide + ": already checked in this run\n" +
                       "1 page read, 1 reference checked, 0 missing, 0 case mismatches\n");
  // With --quiet even the summary is left out when nothing is wrong.
  Result quiet = RunCli({"check", "--quiet", guide});
  EXPECT_EQ(quiet.err, "");
}

// A page that declares no encoding is read in the one --encoding names; names come decoded in
// both reports.
TEST(CheckEncodingTest, EncodingNamesHowPagesAreRead) {
  TempDir dir;
  dir.Write("Новости.htm", "x");
  // "НОВОСТИ.HTM" in Windows-1251.
  const std::string page = dir.Write("p.htm", "<a href=\"\xcd\xce\xc2\xce\xd1\xd2\xc8.HTM\">");
  // The match ignores case for Cyrillic letters too, not just for the ASCII extension.
  const std::string mismatch =
      page + ":1: НОВОСТИ.HTM: missing (case mismatch: Новости.htm exists)";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  for (const Case& c : {
           // Encoding names are accepted as aliases, in any letter case and with spaces around
           // them. In the last case the byte CD reads as Í instead of Н, so the decoded name
           // resembles no file and the finding carries no suggestion.
           Case{{"check", "--encoding", "cp1251", dir.path()}, 1, mismatch + "\n"},
           Case{{"check", "--encoding", " Windows-1251 ", dir.path()}, 1, mismatch + "\n"},
           // Without it the page is taken as windows-1252, as browsers guess.
           Case{{"check", dir.path()}, 1, page + ":1: ÍÎÂÎÑÒÈ.HTM: missing\n"},
       }) {
    Result r = RunCli(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // The whole output can be parsed as one object because this folder gives exactly one finding.
  Result json = RunCli({"check", "--format", "json", "--encoding", "windows-1251", dir.path()});
  nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["reference"], "НОВОСТИ.HTM");
  EXPECT_EQ(j["case_mismatch"], "Новости.htm");
  // The target keeps the spelling of the reference; the name that exists is found in
  // case_mismatch.
  EXPECT_EQ(j["target"], dir.path() + "/НОВОСТИ.HTM");
  Result unknown = RunCli({"check", "--encoding", "klingon\x1b", dir.path()});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(unknown.out, "");
  // The control character is printed as the visible text \x1b, not as the raw byte.
  EXPECT_EQ(unknown.err, "quillbrook-cli: --encoding: unknown encoding \"klingon\\x1b\"\n");
}

// A folder walk passes over the backups of a run (which keep the old links) and the temporary
// files of an interrupted one, as replace does; --suffix names a run's simple backups.
TEST(CheckWalkTest, PassesOverBackupsAndTemporaryFiles) {
  TempDir dir;
  dir.Write("site/page.htm", "<a href=\"page.htm\">self</a>");
  // The wrong case makes any of these files give itself away: if one is read as a page, a finding
  // appears.
  const std::string old = "<a href=\"Page.htm\">old link</a>";
  for (const char* backup : {"site/page.htm~", "site/page.htm.~2~", "site/page.htm.bak"})
    dir.Write(backup, old);
  const std::string temp = dir.Write("site/.page.htm.quillbrook-0123456789abcdef01234567", old);
  struct Case {
    std::vector<std::string> options;
    std::string out;
    std::string summary;
  };
  // Without --suffix the .bak file is taken for a page and its old link is reported, which makes
  // two pages. The "~" and ".~2~" forms are passed over in both runs.
  const std::vector<Case> cases = {
      {{},
       dir / "site/page.htm.bak:1: Page.htm: missing (case mismatch: page.htm exists)\n",
       "2 pages read, 2 references checked, 1 missing, 1 case mismatch\n"},
      {{"--suffix=.bak"}, "", "1 page read, 1 reference checked, 0 missing, 0 case mismatches\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(dir / "site");
    Result r = RunCli(args);
    // More than two arguments means an option was inserted, and it then stands at index 1, right
    // after "check".
    SCOPED_TRACE(args.size() > 2 ? args[1] : "no --suffix");
    EXPECT_EQ(r.out, c.out);
    // The temporary file is named in a note in both cases, so the user learns that it is there to
    // remove.
    EXPECT_EQ(r.err, "quillbrook-cli: passed over " + temp +
                         ": left over from an interrupted run; remove it\n" + c.summary);
  }
  EXPECT_EQ(RunCli({"check", "--suffix=a/b", dir / "site"}).code, 2);
}

// Runs the command from `folder`, as a user who has changed to it.
Result RunCliIn(const std::string& folder, const std::vector<std::string>& args,
                const std::string& input = "") {
  // The current folder belongs to the whole process, so it has to be put back before returning.
  // Otherwise the tests that follow would start from this folder.
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  Result r = RunCli(args, input);
  std::filesystem::current_path(was);
  return r;
}

// Without --root, pages named from the current folder (below it) have it for their root, so
// that "../" from a page in a subfolder stays inside the site; a folder named below it is a
// site of its own, and pages elsewhere have their common folder, as before.
TEST_F(CheckCommandTest, WithoutRootPagesNamedBelowTheCurrentFolderHaveItForTheirRoot) {
  // The expected texts are searched for inside the output, so they start at "docs/" and match
  // whatever stands before it in the printed path.
  const std::string up_site =
      "docs/Index.htm:2: ../Index.htm: missing (case mismatch: ../index.htm exists)";
  const std::string up_docs = "docs/Index.htm:2: ../Index.htm: outside the root";
  const std::string rooted_site =
      "docs/Index.htm:3: /docs/map.htm: missing (case mismatch: /docs/Map.htm exists)";
  // The newline at the end matters: without it this text would also match the line that goes on
  // with a case mismatch, and the two roots could not be told apart.
  const std::string rooted_docs = "docs/Index.htm:3: /docs/map.htm: missing\n";
  struct Case {
    std::string from;  // below the test's folder
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> shown;
  };
  // In the second case "../site/docs/Index.htm" leads back below the current folder and counts as
  // such. In the case with "../Guide.htm" that page lies outside site/docs, so the common folder,
  // site, becomes the root. The last case shows that --root wins over the current folder.
  const std::vector<Case> cases = {
      {"site", {"check", "docs/Index.htm"}, "", {up_site, rooted_site}},
      {"site", {"check", "../site/docs/Index.htm", "Guide.htm"}, "", {up_site, rooted_site}},
      {"site", {"check", "--list", "-"}, "docs/Index.htm\n", {up_site, rooted_site}},
      {"site", {"check", ".", "docs/Index.htm"}, "", {up_site, rooted_site}},
      {"site", {"check", "docs"}, "", {up_docs, rooted_docs}},
      {"site/docs", {"check", "Index.htm"}, "", {"Index.htm:3: /docs/map.htm: missing\n"}},
      {"site/docs", {"check", "../docs/Index.htm", "../Guide.htm"}, "", {up_site, rooted_site}},
      {"site",
       {"check", "--root", dir / "site/docs", "docs/Index.htm"},
       "",
       {up_docs, rooted_docs}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + ": " + c.args.back());
    Result r = RunCliIn(dir / c.from, c.args, c.input);
    // Index.htm has broken links under each of these roots, so the exit code is 1 throughout; what
    // differs is the text of the findings.
    EXPECT_EQ(r.code, 1) << r.err;
    for (const std::string& shown : c.shown)
      EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
  }
  EXPECT_NE(RunCli({"check", "--help"}).out.find("default: the current folder"), std::string::npos);
}

// A UTF-16 page with a byte-order mark is read as text: its missing references are found and
// the check fails; an image named .htm that a walk found is passed over, named, and fails
// nothing, and one the user named fails the check.
TEST(CheckTextTest, ReadsAUtf16PageAndPassesOverAnImage) {
  TempDir dir;
  std::string wide = "\xFF\xFE";
  for (char c : std::string("<a href=\"Gone.htm\">\r\n<img src=\"Lost.gif\">"))
    wide.append({c, '\0'});
  const std::string page = dir.Write("site/wide.htm", wide);
  Result r = RunCli({"check", dir / "site"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.out, page + ":1: Gone.htm: missing\n" + page + ":2: Lost.gif: missing\n");
  EXPECT_NE(r.err.find("1 page read, 2 references checked, 2 missing"), std::string::npos) << r.err;

  TempDir images;
  const std::string gif =
      images.Write("site/Picture.htm", std::string("GIF89a\x01\0\x01\0<a href=\"Gone.htm\">", 30));
  Result passed = RunCli({"check", images / "site"});
  EXPECT_EQ(passed.code, 0) << passed.err;
  EXPECT_EQ(passed.out, "");
  EXPECT_NE(passed.err.find(gif + ": passed over: it holds a NUL byte, so it is not text"),
            std::string::npos)
      << passed.err;

  // Named by the user, the same file is no page to check: the check fails, as fix-links does.
  Result named = RunCli({"check", gif});
  EXPECT_EQ(named.code, 1) << named.err;
  EXPECT_NE(named.err.find(gif + ": not read: it holds a NUL byte, so it is not text"),
            std::string::npos)
      << named.err;
}

// A reference with a C1 control (CSI, as UTF-8, and as a lone byte that is not UTF-8 in a page
// that says it is) reaches neither report raw.
TEST(CheckTextTest, TheReportsEscapeC1Controls) {
  TempDir dir;
  struct Case {
    std::string page;
    std::string text;  // the finding after "PAGE:1: "
    std::string json;  // the reference in the JSON
  };
  for (const Case& c : {
           Case{"<a href=\"x\xc2\x9b"
                "2J.htm\">",
                "x\\xc2\\x9b2J.htm: missing", "\"reference\":\"x\\u009b2J.htm\""},
           Case{"<meta charset=utf-8><a href=\"y\x9b"
                "2J.htm\">",
                "y\\x9b2J.htm: missing (not valid UTF-8)", "\"reference\":\"y\\u009b2J.htm\""},
       }) {
    const std::string page = dir.Write("p.htm", c.page);
    Result text = RunCli({"check", page});
    EXPECT_EQ(text.out, page + ":1: " + c.text + "\n");
    Result json = RunCli({"check", "--format", "json", page});
    EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
    for (const std::string& out : {text.out, json.out})
      EXPECT_EQ(out.find("\x9b"), std::string::npos) << testing_support::PrintableAscii(out);
  }
}

}  // namespace
