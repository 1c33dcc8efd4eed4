// `quillbrook-cli fix-links` end to end: a small site with one kind of reference per row, the
// bytes of the page after the fix, and what `check` says about it afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CliRun.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace {

using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::TempDir;

// One line of the page: as written on Windows, as fix-links must leave it, and the kind of
// finding `check` still makes of it afterwards ("" for none).
struct Row {
  const char* before;
  const char* after;
  const char* finding = "";
};

// The rows, in order: a <base> changes the references after it, so it comes last.
const std::vector<Row> kRows = {
    {"<a href=\"docs/page.htm\">", "<a href=\"Docs/Page.htm\">"},
    {"<A HREF='DOCS/PAGE.HTM'>", "<A HREF='Docs/Page.htm'>"},
    {"<area href=docs/page.htm><AREA HREF=docs/PAGE.htm>",
     "<area href=Docs/Page.htm><AREA HREF=Docs/Page.htm>"},
    {"<link rel=stylesheet href=\"docs/style.css\"><LINK REL=ICON HREF=images/logo.gif>",
     "<link rel=stylesheet href=\"Docs/Style.css\"><LINK REL=ICON HREF=Images/Logo.GIF>"},
    {"<img src=images/logo.gif srcset=\"images/LOGO.gif 1x, IMAGES/logo.GIF 2x\">",
     "<img src=Images/Logo.GIF srcset=\"Images/Logo.GIF 1x, Images/Logo.GIF 2x\">"},
    {"<IMG SRC=\"images/logo.gif\"><script src=js/app.js></script><SCRIPT SRC=JS/APP.JS></SCRIPT>",
     "<IMG SRC=\"Images/Logo.GIF\"><script src=js/App.js></script><SCRIPT SRC=js/App.js></SCRIPT>"},
    {"<frame src=docs/page.htm><IFRAME SRC=docs/page.htm></IFRAME><embed src=media/clip.mp4>",
     "<frame src=Docs/Page.htm><IFRAME SRC=Docs/Page.htm></IFRAME><embed src=Media/Clip.MP4>"},
    {"<input type=image src=images/logo.gif><INPUT TYPE=IMAGE SRC=IMAGES/LOGO.GIF>",
     "<input type=image src=Images/Logo.GIF><INPUT TYPE=IMAGE SRC=Images/Logo.GIF>"},
    {"<video src=media/clip.mp4 poster=images/logo.gif><SOURCE SRC=MEDIA/CLIP.MP4 "
     "SRCSET=\"images/logo.gif\"><track src=media/subs.vtt></video>",
     "<video src=Media/Clip.MP4 poster=Images/Logo.GIF><SOURCE SRC=Media/Clip.MP4 "
     "SRCSET=\"Images/Logo.GIF\"><track src=Media/Subs.vtt></video>"},
    {"<AUDIO SRC=media/clip.mp4></AUDIO><object data=media/clip.mp4></object>",
     "<AUDIO SRC=Media/Clip.MP4></AUDIO><object data=Media/Clip.MP4></object>"},
    {"<body background=images/logo.gif><TABLE BACKGROUND=images/logo.gif><td "
     "background=images/logo.gif>",
     "<body background=Images/Logo.GIF><TABLE BACKGROUND=Images/Logo.GIF><td "
     "background=Images/Logo.GIF>"},
    {"<META HTTP-EQUIV=Refresh CONTENT=\"0; URL=docs/page.htm\">",
     "<META HTTP-EQUIV=Refresh CONTENT=\"0; URL=Docs/Page.htm\">"},
    {"<p style=\"background: url('images/logo.gif')\"><P STYLE=\"x:URL(IMAGES/LOGO.GIF)\">",
     "<p style=\"background: url('Images/Logo.GIF')\"><P STYLE=\"x:URL(Images/Logo.GIF)\">"},
    {"<style>@import \"docs/more.css\"; b { background: url(images/logo.gif) }</style>",
     "<style>@import \"Docs/More.css\"; b { background: url(Images/Logo.GIF) }</style>"},
    // A percent-escaped name stays escaped: an escape of a letter changes only when its
    // letter does, in the hex case the page used.
    {"<a href=\"images/my%20PIC.GIF\"><a href=\"images/%6cogo.gif\"><a href=\"images/%4Cogo.gif\">",
     "<a href=\"Images/My%20Pic.gif\"><a href=\"Images/%4cogo.GIF\"><a "
     "href=\"Images/%4Cogo.GIF\">"},
    {"<a href=\"docs/page.htm?Q=Docs/X#Part\"><a href=\"  /docs/page.htm#Top \">",
     "<a href=\"Docs/Page.htm?Q=Docs/X#Part\"><a href=\"  /Docs/Page.htm#Top \">"},
    {"<a href=\"docs\\page.htm\">", "<a href=\"Docs\\Page.htm\">"},
    // Left as they are: a Windows path, a name that matches two files, a climb above the
    // root, and a value with a character reference (its bytes are not its value).
    {"<a href=\"C:\\My Site\\Page.htm\"><img src=\"file:///D:/x.gif\">",
     "<a href=\"C:\\My Site\\Page.htm\"><img src=\"file:///D:/x.gif\">", "absolute Windows path"},
    {"<a href=\"twins/a.htm\">", "<a href=\"twins/a.htm\">", "case mismatch"},
    {"<a href=\"../up.htm\">", "<a href=\"../up.htm\">", "outside the root"},
    {"<a href=\"docs/page.htm?a=1&amp;b=2\">", "<a href=\"docs/page.htm?a=1&amp;b=2\">",
     "case mismatch"},
    {"<BASE HREF=\"Docs/\"><a href=\"PAGE.htm\"><a href=\"../images/LOGO.gif\">",
     "<BASE HREF=\"Docs/\"><a href=\"Page.htm\"><a href=\"../Images/Logo.GIF\">"},
};

// Lines end in CR LF, a lone LF and a lone CR, which must all stay.
std::string Page(bool after) {
  std::string page;
  const char* ends[] = {"\r\n", "\n", "\r"};
  for (size_t i = 0; i < kRows.size(); ++i)
    page += std::string(after ? kRows[i].after : kRows[i].before) + ends[i % 3];
  return page;
}

class FixLinksCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"Docs/Page.htm", "Images/Logo.GIF", "Images/My Pic.gif", "js/App.js",
                             "Media/Clip.MP4", "Media/Subs.vtt", "twins/A.htm", "twins/a.HTM"})
      dir.Write(std::string("site/") + file, "x");
    dir.Write("site/Docs/Style.css", "a { background: URL(\"../IMAGES/logo.gif\") }\n");
    dir.Write("site/Docs/More.css", "@import 'style.css';\n");
    dir.Write("site/index.htm", Page(false));
  }
  std::string site() const { return dir / "site"; }
  TempDir dir;
};

TEST_F(FixLinksCommandTest, FixesEveryKindOfReferenceAndChangesNoOtherByte) {
  testing_support::CliResult fix = RunCli({"fix-links", "--no-fsync", site()});
  EXPECT_EQ(fix.code, 0) << fix.err;
  EXPECT_EQ(ReadFile(dir / "site/index.htm"), Page(true));
  // The style sheets the page links to are fixed too, each once.
  EXPECT_EQ(ReadFile(dir / "site/Docs/Style.css"),
            "a { background: URL(\"../Images/Logo.GIF\") }\n");
  EXPECT_EQ(ReadFile(dir / "site/Docs/More.css"), "@import 'Style.css';\n");
  EXPECT_EQ(fix.out, site() + "/index.htm:19: twins/a.htm: ambiguous: several names in " + site() +
                         "/twins match it in other letter cases; left as it is\n");
  // Four pages and two style sheets; 40 references in the rows and one in each sheet; the
  // character reference and the climb stay missing.
  EXPECT_EQ(fix.err,
            "6 files read, 3 files changed: 42 references fixed, 1 ambiguous, 2 still missing\n");

  // Afterwards only the rows that could not be fixed are found, and the collision.
  testing_support::CliResult check = RunCli({"check", "--format", "json", site()});
  EXPECT_EQ(check.code, 1);
  std::multiset<std::pair<std::string, std::string>> found, expected;
  std::istringstream lines(check.out);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json j = nlohmann::json::parse(line);
    found.emplace(j["kind"],
                  j["kind"] == "case collision" ? "" : std::to_string(j["line"].get<int>()));
  }
  for (size_t i = 0; i < kRows.size(); ++i) {
    if (kRows[i].finding[0] != '\0')
      expected.emplace(kRows[i].finding, std::to_string(i + 1));
  }
  expected.emplace("absolute Windows path", "18");  // that row has two
  expected.emplace("case collision", "");
  EXPECT_EQ(found, expected) << check.out;
}

// Before the fix, check finds the same references: each style sheet is read once, however
// many pages and sheets link to it (here a <link>, an @import in a <style> block and one in
// another sheet), and its references are taken from its own folder.
TEST_F(FixLinksCommandTest, CheckReadsEachLinkedStyleSheetOnce) {
  testing_support::CliResult r = RunCli({"check", site()});
  EXPECT_EQ(r.code, 1);
  const std::string sheet = site() + "/Docs/Style.css:";
  size_t in_sheet = 0;
  for (size_t at = 0; (at = r.out.find(sheet, at)) != std::string::npos; ++at)
    ++in_sheet;
  EXPECT_EQ(in_sheet, 1u) << r.out;
  EXPECT_NE(r.out.find(sheet + "1: ../IMAGES/logo.gif: missing (case mismatch: ../Images/Logo.GIF "
                               "exists)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(site() + "/Docs/More.css:1: style.css: missing (case mismatch: Style.css "
                                "exists)\n"),
            std::string::npos)
      << r.out;
}

// A style sheet that imports itself on every line, in a letter case of its own, is fixed once:
// every line mended, the sheet counted once, whatever the number of lines.
TEST(FixLinksImportsTest, ASheetImportedOnEveryLineIsFixedOnce) {
  struct Case {
    int lines;
    const char* fixed_count;  // the lines, the sheet's own reference and the page's
  };
  for (const auto& [lines, fixed_count] :
       {Case{500, "502"}, Case{1000, "1,002"}, Case{2000, "2,002"}}) {
    SCOPED_TRACE(std::to_string(lines) + " lines");
    TempDir dir;
    dir.Write("site/index.htm", "<link rel=stylesheet href=\"SHEET.css\">\n");
    std::string sheet, fixed;
    for (int i = 0; i < lines; ++i) {
      sheet += "@import url(\"sheet.CSS\");\n";
      fixed += "@import url(\"Sheet.css\");\n";
    }
    dir.Write("site/Sheet.css", sheet + "b { background: url(LOGO.gif) }\n");
    dir.Write("site/Logo.gif", "x");
    testing_support::CliResult fix = RunCli({"fix-links", "--no-fsync", dir / "site"});
    EXPECT_EQ(fix.code, 0) << fix.err;
    EXPECT_EQ(ReadFile(dir / "site/Sheet.css"), fixed + "b { background: url(Logo.gif) }\n");
    EXPECT_EQ(ReadFile(dir / "site/index.htm"), "<link rel=stylesheet href=\"Sheet.css\">\n");
    EXPECT_EQ(fix.err, std::string("2 files read, 2 files changed: ") + fixed_count +
                           " references fixed, 0 ambiguous, 0 still missing\n");
  }
}

TEST_F(FixLinksCommandTest, ADryRunReportsEachChangeAndWritesNothing) {
  testing_support::CliResult r = RunCli({"fix-links", "--dry-run", site() + "/index.htm"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "site/index.htm"), Page(false));
  EXPECT_EQ(ReadFile(dir / "site/Docs/Style.css"),
            "a { background: URL(\"../IMAGES/logo.gif\") }\n");
  const std::string page = site() + "/index.htm";
  EXPECT_NE(r.out.find(page + ":1: docs/page.htm -> Docs/Page.htm\n"), std::string::npos);
  EXPECT_NE(r.out.find(page + ":15: images/my%20PIC.GIF -> Images/My%20Pic.gif\n"),
            std::string::npos);
  EXPECT_NE(r.out.find(site() + "/Docs/Style.css:1: ../IMAGES/logo.gif -> ../Images/Logo.GIF\n"),
            std::string::npos);
  EXPECT_TRUE(r.err.ends_with("; a dry run, nothing was changed\n")) << r.err;
}

// A <base href> above the root takes no reference out of it: fix-links offers no change for a
// reference through it, even where a file beside the root differs only in letter case, and
// changes nothing there or in the page.
TEST(FixLinksBaseTest, ABaseAboveTheRootIsNeverFollowedOut) {
  TempDir dir;
  const std::string beside = dir.Write("outside/Page.htm", "x");
  const std::string sheet = dir.Write("outside/style.css", "a { background: url(LOGO.gif) }");
  dir.Write("outside/logo.gif", "x");
  const std::string bytes =
      "<base href=\"../outside/\"><a href=page.htm><link rel=stylesheet href=Style.css>\n";
  const std::string page = dir.Write("site/index.htm", bytes);
  for (const bool dry_run : {true, false}) {
    std::vector<std::string> args = {"fix-links", "--no-fsync", dir / "site"};
    if (dry_run)
      args.insert(args.begin() + 1, "--dry-run");
    testing_support::CliResult r = RunCli(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("->"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("outside/"), std::string::npos) << r.out;
    // Both references are counted as outside the root ones are: still missing.
    EXPECT_NE(r.err.find("1 file read, 0 files "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": 0 references fixed, 0 ambiguous, 2 still missing"), std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(page), bytes);
    EXPECT_EQ(ReadFile(beside), "x");
    EXPECT_EQ(ReadFile(sheet), "a { background: url(LOGO.gif) }");
  }
}

// The diff shows only the lines that change, each paired with its own, whatever their line
// ends.
TEST_F(FixLinksCommandTest, DiffShowsTheChangedLinesOnly) {
  TempDir small;
  small.Write("Page.htm", "x");
  const std::string page =
      small.Write("index.htm", "<p>one\r\n<a href=page.htm>\r\n<p>two\r\n<a href=Page.htm>\n");
  testing_support::CliResult r = RunCli({"fix-links", "--dry-run", "--diff", "--quiet", page});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("-<a href=page.htm>\n+<a href=Page.htm>\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("-<a href=Page.htm>"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("line break"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(page), "<p>one\r\n<a href=page.htm>\r\n<p>two\r\n<a href=Page.htm>\n");
  // Without a dry run, --diff is a usage error, as for replace.
  EXPECT_EQ(RunCli({"fix-links", "--diff", page}).code, 2);
}

TEST_F(FixLinksCommandTest, BacksUpOnlyTheFilesItChanges) {
  dir.Write("site/Docs/Page.htm", "<a href=\"../index.htm\">home</a>");  // nothing to fix
  testing_support::CliResult r =
      RunCli({"fix-links", "--no-fsync", "--backup=simple", "--quiet", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(dir / "site/index.htm~"), Page(false));
  EXPECT_EQ(ReadFile(dir / "site/index.htm"), Page(true));
  EXPECT_FALSE(std::filesystem::exists(dir / "site/Docs/Page.htm~"));
  // A second run finds nothing to change, and the backups are not taken for pages.
  testing_support::CliResult again = RunCli({"fix-links", "--no-fsync", site()});
  EXPECT_EQ(ReadFile(dir / "site/index.htm"), Page(true));
  EXPECT_NE(again.err.find("0 files changed: 0 references fixed"), std::string::npos) << again.err;
}

// The backup is the first step of the save: a page whose backup cannot be made is left as it
// was, named with the reason, and not counted among the files changed.
TEST_F(FixLinksCommandTest, APageWhoseBackupFailsIsLeftAsItWasAndNotCountedAsChanged) {
  std::filesystem::create_directory(dir / "site/index.htm~");
  testing_support::CliResult r = RunCli({"fix-links", "--no-fsync", "--backup=simple", site()});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(ReadFile(dir / "site/index.htm"), Page(false));
  EXPECT_NE(r.err.find("Cannot create file " + site() + "/index.htm~: Is a directory"),
            std::string::npos)
      << r.err;
  // The two style sheets the page links to are changed; the page is not. Each file is read
  // once: a style sheet reached again after its save is the file as saved.
  EXPECT_NE(r.err.find("6 files read, 2 files changed: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 file failed"), std::string::npos) << r.err;
}

// A style sheet reached through a symbolic link, or outside the root, is not the user's to
// rewrite: it is named and left as it is.
TEST_F(FixLinksCommandTest, LeavesStyleSheetsBehindSymbolicLinks) {
  TempDir other;
  const std::string outside = other.Write("Theme.css", "a { background: url(LOGO.gif) }");
  other.Write("logo.gif", "x");
  std::filesystem::create_symlink(other / "Theme.css", dir / "site/Docs/Linked.css");
  dir.Write("site/Docs/Page.htm", "<link rel=stylesheet href=linked.css>");
  testing_support::CliResult r = RunCli({"fix-links", "--no-fsync", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "site/Docs/Page.htm"), "<link rel=stylesheet href=Linked.css>");
  EXPECT_EQ(ReadFile(outside), "a { background: url(LOGO.gif) }");
  EXPECT_NE(r.err.find("passed over " + site() +
                       "/Docs/Linked.css: a style sheet reached "
                       "through a symbolic link"),
            std::string::npos)
      << r.err;
}

TEST_F(FixLinksCommandTest, WrongUsageExitsTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"fix-links"},
           {"fix-links", "--root", dir / "nope", site()},
           {"fix-links", "--backup=sometimes", site()},
           {"fix-links", "--suffix", "", site()},
       }) {
    testing_support::CliResult r = RunCli(args);
    EXPECT_EQ(r.code, 2) << args.back() << ": " << r.err;
    EXPECT_NE(r.err, "");
  }
  EXPECT_EQ(ReadFile(dir / "site/index.htm"), Page(false));
}

// --encoding names an encoding a converter here knows (any spelling of its label); an unknown
// one is a usage error that names it, before anything is read or renamed.
TEST_F(FixLinksCommandTest, EveryCommandThatMendsTakesOnlyAKnownEncoding) {
  const std::vector<std::string> before = dir.List();
  for (const char* command : {"fix-links", "lowercase", "migrate"}) {
    testing_support::CliResult bad =
        RunCli({command, "--dry-run", "--encoding", "klingon-8", site()});
    EXPECT_EQ(bad.code, 2) << command;
    EXPECT_NE(bad.err.find("unknown encoding \"klingon-8\" for --encoding"), std::string::npos)
        << command << ": " << bad.err;
    testing_support::CliResult good =
        RunCli({command, "--dry-run", "--quiet", "--encoding", "CP1251", site()});
    EXPECT_NE(good.code, 2) << command << ": " << good.err;
    EXPECT_EQ(dir.List(), before) << command;
  }
}

}  // namespace

namespace {

// The workflow that keeps the site's names: the tail is replaced with the links left in their
// letter case, fix-links makes them match the files, and check then finds nothing. Without
// --keep-link-case, replace lowercases the links and fix-links puts the real names back.
TEST(LinkWorkflowTest, ReplaceThenFixLinksThenCheckLeavesNoFinding) {
  for (bool keep_link_case : {true, false}) {
    SCOPED_TRACE(keep_link_case ? "--keep-link-case" : "lowercased links");
    TempDir dir;
    dir.Write("site/Index.HTM",
              "<A HREF=\"sub/PAGE.htm\">Page</A> <img src=\"Sub/Pics/LOGO.gif\">\n"
              "<!--counter-->\nold counter\n</body></html>\n");
    dir.Write("site/Sub/Page.htm", "<a href=\"../index.htm#Top\">Home</a>\n</BODY>\n");
    dir.Write("site/Sub/Pics/Logo.GIF", "GIF89a");
    std::vector<std::string> replace = {"replace", "--no-fsync", "--quiet", "--marker",
                                        "<!--counter-->"};
    if (keep_link_case)
      replace.push_back("--keep-link-case");
    replace.push_back(dir / "site");
    ASSERT_EQ(RunCli(replace).code, 0);
    ASSERT_EQ(RunCli({"check", "--quiet", dir / "site"}).code, 1) << "the links are broken";

    testing_support::CliResult fix = RunCli({"fix-links", "--no-fsync", dir / "site"});
    EXPECT_EQ(fix.code, 0) << fix.err;
    testing_support::CliResult check = RunCli({"check", dir / "site"});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "");
    const std::string index = ReadFile(dir / "site/Index.HTM");
    // "HREF" in capitals starts no lowercased region, so both runs leave this line alike.
    EXPECT_NE(index.find("<A HREF=\"Sub/Page.htm\">Page</A> <img src=\"Sub/Pics/Logo.GIF\">"),
              std::string::npos)
        << index;
    // The lowercasing takes the fragment too; fix-links mends only the path.
    const std::string page = ReadFile(dir / "site/Sub/Page.htm");
    EXPECT_NE(page.find(keep_link_case ? "<a href=\"../Index.HTM#Top\">"
                                       : "<a href=\"../Index.HTM#top\">"),
              std::string::npos)
        << page;
  }
}

// A page named from the top of its site, without --root: "../" from its folder stays inside
// the site, and "/" is the current folder, so both are mended.
TEST(FixLinksRootTest, APageNamedBelowTheCurrentFolderIsMendedUpToIt) {
  TempDir dir;
  dir.Write("site/Style.css", "x");
  dir.Write("site/docs/Map.htm", "x");
  const std::string page =
      dir.Write("site/docs/page.htm", "<link href=\"../style.css\"><a href=\"/docs/map.htm\">");
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir / "site");
  testing_support::CliResult r = RunCli({"fix-links", "--no-fsync", "--quiet", "docs/page.htm"});
  std::filesystem::current_path(was);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(page), "<link href=\"../Style.css\"><a href=\"/docs/Map.htm\">");
}

// A file that is not text is no page, however it is named and whatever href-like bytes it
// holds: one a folder walk found is left byte for byte and named, one named by the user fails.
TEST_F(FixLinksCommandTest, LeavesAFileThatIsNotTextAsItIs) {
  const std::string gif("GIF89a\x01\0\x01\0<a href=\"IMAGES/LOGO.GIF\">", 37);
  const std::string image = dir.Write("site/Picture.htm", gif);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string said;
  };
  for (const Case& c : {
           Case{{"fix-links", "--no-journal", site()},
                0,
                image + ": left as it is: it holds a NUL byte, so it is not text"},
           Case{{"fix-links", "--no-journal", image},
                1,
                image + ": it holds a NUL byte, so it is not text"},
           Case{{"fix-links", "--no-journal", "--dry-run", image},
                1,
                image + ": it holds a NUL byte, so it is not text"},
       }) {
    testing_support::CliResult r = RunCli(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(image), gif);
  }
}

// A page in an encoding that does not read byte for byte (UTF-16, UTF-32, ISO-2022-JP) would
// need all of its bytes written again: it is left as it is, and when letter case would mend
// one of its references the page fails, named, with how many.
TEST_F(FixLinksCommandTest, APageThatDoesNotReadByteForByteIsNotMended) {
  // "<a href=" and a reference, each byte followed by a NUL (UTF-16LE), after the mark.
  const auto utf16 = [](const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char ch : ascii)
      out.append({ch, '\0'});
    return out;
  };
  struct Case {
    const char* name;
    std::string bytes;
    int code;
    std::string said;  // "" when nothing is said
  };
  const std::string not_mended = ": not mended: 1 reference to mend in its letter case, but it is ";
  for (const Case& c : {
           Case{"wide.htm", utf16("<a href=\"images/logo.gif\">\r\n<a href=\"Gone.htm\">"), 1,
                not_mended + "UTF-16LE text, which is not rewritten to mend references"},
           Case{"right.htm", utf16("<a href=\"Images/Logo.GIF\">"), 0, ""},
           Case{"jis.htm",
                "<meta charset=iso-2022-jp><p title=\"\x1b$B%\"\x1b(B\">"
                "<a href=\"images/logo.gif\">",
                1, not_mended + "iso-2022-jp text, which is not rewritten to mend references"},
       }) {
    const std::string page = dir.Write(std::string("site/") + c.name, c.bytes);
    testing_support::CliResult r = RunCli({"fix-links", "--no-journal", "--root", site(), page});
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
    if (c.said.empty())
      EXPECT_EQ(r.err.find(page + ":"), std::string::npos) << r.err;
    else
      EXPECT_NE(r.err.find(page + c.said), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(page), c.bytes) << c.name;
  }
}

}  // namespace
