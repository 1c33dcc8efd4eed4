// `quillbrook-cli replace` end to end: the rewrite of a folder of pages, the dry run, a failure
// part way, and wrong usage. Backups are in BackupTest.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "cli/Cli.h"
#include "text/Ascii.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

const std::string kTail =
    "<!--changed by Quillbrook URL: https://quillbrook.example.org/-->\r\n</body>\r\n</html>\r\n";

using Result = testing_support::CliResult;
using testing_support::RunCli;

// A small site with mixed-case names, a page in a subfolder and files that are not pages.
class ReplaceCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("Site/Index.HTM", "<a href=Sub/Page.HTML>Go</a>\n<!--count-->\nold\n</body>\n");
    dir.Write("Site/Sub/Page.HTML", "<img SRC=Pic.GIF>\r\n</BODY></HTML>");
    dir.Write("Site/Sub/Notes.TXT", "</body> stays");
    dir.Write("Site/Old.shtml", "no tail here\n");
    dir.Write("tail.txt", "FOOTER\n");
  }
  std::string site() const { return dir / "Site"; }
  // Every name under the folder, with the bytes of the files, to see that nothing changed.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : dir.List())
      files[name] = std::filesystem::is_regular_file(dir / name) ? ReadFile(dir / name) : "/";
    return files;
  }
  TempDir dir;
};

TEST_F(ReplaceCommandTest, RewritesEveryPageUnderAFolder) {
  Result r = RunCli({"replace", "--marker", "<!--count-->", "--with", dir / "tail.txt", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "Site/Index.HTM"),
            "<a href=sub/page.html>Go</a>\r\n\r\nFOOTER\r\n" + kTail);
  EXPECT_EQ(ReadFile(dir / "Site/Sub/Page.HTML"), "<img src=pic.gif>\r\n\r\nFOOTER\r\n" + kTail);
  EXPECT_EQ(ReadFile(dir / "Site/Old.shtml"), "no tail here\r\n");
  EXPECT_EQ(ReadFile(dir / "Site/Sub/Notes.TXT"), "</body> stays");
  EXPECT_EQ(r.out, "");
}

// A link region still hides a closing body tag in it; only its letters are left alone.
TEST_F(ReplaceCommandTest, KeepLinkCaseReplacesOnlyTheTail) {
  dir.Write("Site/Sub/Page.HTML", "<img SRC=Pic.GIF ALT='</BODY>'>\r\n</BODY></HTML>");
  Result r = RunCli({"replace", "--keep-link-case", "--no-fsync", "--marker", "<!--count-->",
                     "--with", dir / "tail.txt", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "Site/Index.HTM"),
            "<a href=Sub/Page.HTML>Go</a>\r\n\r\nFOOTER\r\n" + kTail);
  EXPECT_EQ(ReadFile(dir / "Site/Sub/Page.HTML"),
            "<img SRC=Pic.GIF ALT='</BODY>'>\r\n\r\nFOOTER\r\n" + kTail);
}

TEST_F(ReplaceCommandTest, DryRunTellsWhereEachPageWouldBeCutAndWritesNothing) {
  Result r = RunCli({"replace", "--dry-run", "--marker", "<!--count-->", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, site() + "/Index.HTM: cut at line 2, column 1 by marker\n" + site() +
                       "/Old.shtml: no tail found\n" + site() +
                       "/Sub/Page.HTML: cut at line 2, column 1 by closing body tag\n");
  EXPECT_EQ(ReadFile(dir / "Site/Old.shtml"), "no tail here\n");
}

TEST_F(ReplaceCommandTest, StopsAtTheFirstFailureNamingThePathAndReason) {
  std::string list = (dir / "Site/Old.shtml") + "\n" + (dir / "Site/Missing.htm") + "\n" +
                     (dir / "Site/Index.HTM") + "\n";
  Result r = RunCli({"replace", "--marker", "<!--count-->", "--list", "-"}, list);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Cannot open file " + text::LowerCase(dir / "Site/Missing.htm")),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "Site/Old.shtml"), "no tail here\r\n");
  EXPECT_EQ(ReadFile(dir / "Site/Index.HTM"),
            "<a href=Sub/Page.HTML>Go</a>\n<!--count-->\nold\n</body>\n");
}

TEST_F(ReplaceCommandTest, WrongUsageExitsTwoAndTouchesNothing) {
  struct Case {
    std::vector<std::string> options;  // the site's folder follows them
    std::string said;                  // part of the error
  };
  const std::vector<Case> cases = {
      {{}, "--marker is required"},
      {{"--marker", "<!--begin of counter-->"}, "the marker is still the placeholder"},
      {{"--marker", "m", "--with", dir / "no-such-tail"},
       "Cannot open file " + (dir / "no-such-tail")},
      {{"--marker", "m", "--list", dir / "no-such-list"},
       "Cannot open file " + (dir / "no-such-list")},
      {{"--marker", "m", "--suffix=/x"},
       "the backup suffix \"/x\" (--suffix) must not contain \"/\""},
      {{"--marker", "m", "--diff"}, "--diff shows what a dry run would change"},
  };
  const std::map<std::string, std::string> before = Snapshot();
  for (const Case& c : cases) {
    std::vector<std::string> args = {"replace"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(site());
    Result r = RunCli(args);
    EXPECT_EQ(r.code, 2) << c.said << ": " << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.said;
    EXPECT_EQ(Snapshot(), before) << c.said;
  }
}

TEST_F(ReplaceCommandTest, EndsWithASummaryAndAWarningForEachPageWithNoTail) {
  Result r = RunCli({"replace", "--marker", "<!--count-->", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "warning: " + site() +
                       "/Old.shtml: no tail found: the page has neither the marker nor a "
                       "closing body tag, so no new tail was added\n"
                       "3 pages: 1 cut at the marker, 1 at the closing body tag, 1 with no tail "
                       "found (listed above), 0 skipped, 0 failed\n");
  Result again = RunCli({"replace", "--quiet", "--force", "--marker", "<!--count-->", site()});
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.err.find("pages:"), std::string::npos) << "--quiet leaves out the summary";
}

// A page that cannot be opened at position k of four: without --keep-going the run stops
// there and names the pages it did not reach; with it, every other page is rewritten and the
// failures are listed at the end.
TEST_F(ReplaceCommandTest, KeepGoingRewritesEveryOtherPageAndListsTheFailures) {
  for (int k = 0; k < 4; ++k) {
    for (bool keep_going : {false, true}) {
      SCOPED_TRACE("failure at page " + std::to_string(k + 1) +
                   (keep_going ? ", --keep-going" : ""));
      TempDir tree;
      std::vector<std::string> pages;
      for (int i = 0; i < 4; ++i) {
        pages.push_back(i == k ? tree / "Gone.htm"
                               : tree.Write(std::string("p").append(std::to_string(i)) + ".htm",
                                            "<p>x</body>"));
      }
      std::string list;
      for (const std::string& page : pages)
        list += page + "\n";
      std::vector<std::string> args = {"replace",  "--no-fsync", "--marker",
                                       "<!--m-->", "--list",     "-"};
      if (keep_going)
        args.push_back("--keep-going");
      Result r = RunCli(args, list);
      EXPECT_EQ(r.code, 1);
      const std::string failure = "quillbrook-cli: " + pages[k] + ": Cannot open file " +
                                  (tree / "gone.htm") + ": No such file or directory\n";
      std::string said = failure;
      int rewritten = 0;
      for (int i = 0; i < 4; ++i) {
        if (i == k)
          continue;
        const bool reached = keep_going || i < k;
        rewritten += reached;
        EXPECT_EQ(ReadFile(pages[i]) == "<p>x</body>", !reached) << pages[i];
      }
      if (keep_going) {
        said += "quillbrook-cli: left as they were, because they failed (1 page):\n  " + pages[k] +
                "\n";
      } else if (k < 3) {
        said += "quillbrook-cli: the run stopped at the failure; not reached:\n";
        for (int i = k + 1; i < 4; ++i)
          said += "  " + pages[i] + "\n";
      }
      said += "4 pages: 0 cut at the marker, " + std::to_string(rewritten) +
              " at the closing body tag, 0 with no tail found, 0 skipped, 1 failed";
      if (!keep_going) {
        said += "; stopped at the first failure";
        if (k < 3)
          said += ", " + std::to_string(3 - k) + " not reached (listed above)";
      }
      EXPECT_EQ(r.err, said + "\n");
    }
  }
}

// What a terminal shows of the bytes written to it: "\r\033[K" clears the line being written,
// "\n" ends it. Returns the finished lines; `left` gets what stays on the last line.
std::vector<std::string> Screen(const std::string& bytes, std::string* left) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes.compare(i, 4, "\r\033[K") == 0) {
      line.clear();
      i += 3;
    } else if (bytes[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += bytes[i];
    }
  }
  *left = line;
  return lines;
}

// On a terminal the progress line counts 1..N with the path as given, and is gone before any
// other line starts and when the run ends: with standard output on the same terminal, and with
// standard output a pipe.
TEST_F(ReplaceCommandTest, ProgressIsClearedBeforeEveryLineAndAtTheEnd) {
  dir.Write("Site/Bad.htm", std::string("\0binary", 7));
  const std::string listed = site() + "/Sub/PAGE.html";
  for (bool same_terminal : {true, false}) {
    SCOPED_TRACE(same_terminal ? "stdout on the terminal" : "stdout a pipe");
    std::istringstream in(listed + "\n");
    std::ostringstream terminal, pipe;
    const int code =
        cli::Run({"replace", "--dry-run", "--marker", "<!--count-->", "--list", "-", site()},
                 {in, same_terminal ? terminal : pipe, terminal, true});
    EXPECT_EQ(code, 0);
    const std::string bytes = terminal.str();
    for (const std::string& shown :
         {"1/5 " + site() + "/Bad.htm", "4/5 " + site() + "/Sub/Page.HTML", "5/5 " + listed}) {
      EXPECT_NE(bytes.find("\r\033[K" + shown), std::string::npos) << shown;
    }
    EXPECT_EQ(bytes.find("0/5"), std::string::npos);
    std::string left;
    std::vector<std::string> lines = Screen(bytes, &left);
    EXPECT_EQ(left, "") << "the progress line is cleared when the run ends";
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      // A line that began after an uncleared count would start with "N/5 ".
      EXPECT_EQ(line.find("/5 "), std::string::npos) << line;
    }
    EXPECT_EQ(lines.back(),
              "5 pages: 1 cut at the marker, 1 at the closing body tag, 1 with no tail found "
              "(listed above), 2 skipped, 0 failed; a dry run, nothing was changed");
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         site() + "/Index.HTM: cut at line 2, column 1 by marker"),
              same_terminal ? 1 : 0);
    EXPECT_EQ(pipe.str().find('\033'), std::string::npos);
  }
}

// A list as people type it: blank lines are skipped with a warning naming them, and a line
// with a space at either end is taken as written, with a note in its error.
TEST_F(ReplaceCommandTest, ListLinesAreTakenAsWrittenWithHintsForBlanksAndSpaces) {
  const std::string index = site() + "/Index.HTM";
  struct Case {
    std::string line;
    std::string note;  // at the end of the error; empty: the page is rewritten
  };
  const std::vector<Case> cases = {
      {index, ""},
      {index + " ", " (note the trailing space)"},
      {" " + index, " (note the leading space)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.line + "\"");
    TempDir tree;
    const std::string list = tree.Write("list.txt", "\n" + c.line + "\n\n");
    Result r = RunCli({"replace", "--dry-run", "--marker", "<!--count-->", "--list", list});
    EXPECT_NE(r.err.find("warning: " + list + ": line 1 is blank; skipped\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("warning: " + list + ": line 3 is blank; skipped\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 page: "), std::string::npos) << "blank lines are no pages: " << r.err;
    EXPECT_EQ(r.code, c.note.empty() ? 0 : 1) << r.err;
    if (!c.note.empty()) {
      EXPECT_NE(r.err.find("quillbrook-cli: " + c.line + ": Cannot open file " +
                           text::LowerCase(c.line) + ": No such file or directory" + c.note + "\n"),
                std::string::npos)
          << r.err;
    }
  }
}

TEST_F(ReplaceCommandTest, AnEmptyMarkerIsWarnedOfAndCutsAtTheClosingBodyTag) {
  Result r = RunCli({"replace", "--marker", "", site() + "/Sub/Page.HTML"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("warning: the marker is empty, so every page is cut at its closing body "
                       "tag\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("0 cut at the marker, 1 at the closing body tag"), std::string::npos);
}

// A second run over rewritten pages: cut below the old tail it would stack a new one under it,
// so the page is refused with a hint; a marker that begins the old tail, or --force, goes on.
TEST_F(ReplaceCommandTest, ASecondRunDoesNotStackATailUnderTheFirst) {
  const std::string page = site() + "/Sub/Page.HTML";
  const std::string tail = dir / "tail.txt";
  ASSERT_EQ(RunCli({"replace", "--marker", "<!--count-->", "--with", tail, page}).code, 0);
  const std::string once = ReadFile(page);
  struct Case {
    std::vector<std::string> options;
    bool refused;
  };
  for (const Case& c : std::vector<Case>{{{"--marker", "<!--count-->"}, true},
                                         {{"--marker", "<!--count-->", "--dry-run"}, true},
                                         {{"--marker", "FOOTER"}, false},
                                         {{"--marker", "<!--count-->", "--force"}, false}}) {
    SCOPED_TRACE(c.options.back());
    std::vector<std::string> args = {"replace", "--with", tail};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(page);
    Result r = RunCli(args);
    EXPECT_EQ(r.code, c.refused ? 1 : 0) << r.err;
    EXPECT_EQ(r.err.find(page + ": left as it is: already has a Quillbrook tail above the cut; "
                                "give a marker that begins the old tail (the first line of the "
                                "old replacement), or --force\n") != std::string::npos,
              c.refused)
        << r.err;
    if (c.refused) {
      EXPECT_EQ(ReadFile(page), once);
    }
  }
  // --force stacked a second tail; the marker that begins the old tail replaces both.
  auto credits = [&] {
    const std::string bytes = ReadFile(page);
    size_t n = 0;
    for (size_t at = bytes.find("<!--changed by"); at != std::string::npos;
         at = bytes.find("<!--changed by", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(credits(), 2u);
  ASSERT_EQ(RunCli({"replace", "--with", tail, "--marker", "FOOTER", page}).code, 0);
  EXPECT_EQ(credits(), 1u);
}

}  // namespace

namespace {

// The dry run's diff, applied with patch to a copy of the pages, gives the bytes the real run
// writes, apart from its CR LF breaks: lowercased links before the cut pair line by line, the
// tail is one hunk, and a page whose breaks alone change gets a note and no hunk.
TEST_F(ReplaceCommandTest, TheDiffIsAPatchThatGivesTheRunsBytes) {
  if (std::system("patch --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "patch is not installed";
  const std::map<std::string, std::string> pages = {
      {"a.htm",
       "<A HREF=\"Up.HTM\">Up</A>\n1\n2\n3\n4\n5\n6\n<IMG SRC=X.GIF>\n<!--count-->\nold\n"
       "</body>\n</html>\n"},
      {"b.htm", "<p>\n</body>\n<script>late()</script>"},
      {"c.htm", "no tail\nhere\n"},
  };
  for (const auto& [name, bytes] : pages)
    dir.Write("Lf/" + name, bytes);
  Result dry = RunCli({"replace", "--dry-run", "--diff", "--marker", "<!--count-->", "--with",
                       dir / "tail.txt", dir / "Lf"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_NE(dry.out.find(dir / "Lf/c.htm: line breaks change from LF to CR LF"), std::string::npos)
      << dry.out;
  EXPECT_EQ(dry.out.find("--- " + (dir / "Lf/c.htm")), std::string::npos) << dry.out;
  EXPECT_NE(dry.err.find("warning: " + (dir / "Lf/b.htm") +
                         ": the cut at line 2 (the closing body tag) drops 23 bytes"),
            std::string::npos)
      << dry.err;

  std::filesystem::copy(dir / "Lf", dir / "Copy", std::filesystem::copy_options::recursive);
  dir.Write("d.patch", dry.out);
  // The diff names the pages by their full paths: strip everything up to the folder.
  const std::string folder = dir / "Lf/";
  const long strip = std::count(folder.begin(), folder.end(), '/');
  const std::string command = "patch -s -d '" + (dir / "Copy") + "' -p" + std::to_string(strip) +
                              " -i '" + (dir / "d.patch") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << dry.out;

  Result real =
      RunCli({"replace", "--marker", "<!--count-->", "--with", dir / "tail.txt", dir / "Lf"});
  ASSERT_EQ(real.code, 0) << real.err;
  for (const auto& [name, bytes] : pages) {
    const std::string written = ReadFile(dir / ("Lf/" + name));
    EXPECT_NE(written, bytes) << name << " was rewritten";
    std::string without_cr = written;
    std::erase(without_cr, '\r');
    EXPECT_EQ(ReadFile(dir / ("Copy/" + name)), without_cr) << name;
  }
}

TEST_F(ReplaceCommandTest, ADryRunWarnsOfACutInsideAScriptStyleOrComment) {
  dir.Write("Cuts/script.htm", "<script>\nw('</body>');\n</script>\n</body>\n");
  dir.Write("Cuts/style.htm", "<style>\n<!--count--> p{}\n</style>\n");
  dir.Write("Cuts/fine.htm", "<!-- note -->\n<!--count-->\n");
  Result r = RunCli({"replace", "--dry-run", "--marker", "<!--count-->", dir / "Cuts"});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string script = dir / "Cuts/script.htm";
  const std::string style = dir / "Cuts/style.htm";
  EXPECT_NE(r.err.find("warning: " + script +
                       ": the cut at line 2 falls inside a <script> element, which the new "
                       "tail leaves unclosed"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("warning: " + style + ": the cut at line 2 falls inside a <style> element"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("fine.htm"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("; 2 cuts with a warning (listed above); a dry run"), std::string::npos)
      << r.err;
}

// The dry run, and the run, with one thread and with two.
const std::vector<std::vector<std::string>> kRunKinds = {
    {"--dry-run", "--jobs=1"}, {"--dry-run", "--jobs=2"}, {"--jobs=1"}, {"--jobs=2"}};

std::vector<std::string> Args(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A page whose counter begins with the marker in another letter case keeps its counter: the cut
// falls at the closing body tag below it. That is warned of, counted, and fails the run.
TEST_F(ReplaceCommandTest, AMarkerInAnotherLetterCaseIsWarnedOfAndFailsTheRun) {
  const std::string counter = "<p>Hi</p>\n<!--BEGIN Counter-->\n<img src=c.gif>\n</body>\n";
  const std::string no_tail = "<p>Hi</p>\n<!--Begin Counter-->\n";
  const std::string exact = "<p>Hi there, a longer page</p>\n<!--begin counter-->\n</body>\n";
  for (const std::vector<std::string>& kind : kRunKinds) {
    SCOPED_TRACE(kind.back());
    dir.Write("Case/counter.htm", counter);
    dir.Write("Case/no-tail.htm", no_tail);
    dir.Write("Case/exact.htm", exact);
    Result r = RunCli(Args({"replace", "--marker", "<!--begin counter-->", dir / "Case"}, kind));
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("warning: " + (dir / "Case/counter.htm") +
                         ": the marker is in the page only in another letter case, which is "
                         "not a match: the page is cut at the closing body tag below it, and "
                         "keeps that text (give --marker as the page writes it)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("warning: " + (dir / "Case/no-tail.htm") +
                         ": the marker is in the page only in another letter case, which is "
                         "not a match: the page keeps that text (give --marker"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(dir / "Case/exact.htm"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; 2 pages keep the marker in another letter case (listed above)"),
              std::string::npos)
        << r.err;
    const bool dry = kind[0] == "--dry-run";
    const std::string now = ReadFile(dir / "Case/counter.htm");
    EXPECT_EQ(now == counter, dry) << "a dry run changes nothing, a run rewrites the page";
    EXPECT_NE(now.find("<!--BEGIN Counter-->"), std::string::npos) << now;
  }
}

// A dry run warns of a cut that drops more than half of a page's bytes, not of one that drops
// half; the command still succeeds.
TEST_F(ReplaceCommandTest, ACutThatDropsMoreThanHalfOfThePageIsWarnedOf) {
  struct Page {
    std::string name, bytes;
    std::string warning;  // "" for none
  };
  const std::vector<Page> pages = {
      {"half.htm", "<p>12345</p><!--count-->", ""},
      {"more.htm", "<p>1234</p><!--count-->",
       ": the cut at line 1 drops 12 bytes of the page's 23, more than half of it\n"},
      {"long.htm", "<p>\n<!--count-->\n<div>" + std::string(100, 'x') + "</div>\n</body>\n",
       ": the cut at line 2 drops 133 bytes of the page's 137, more than half of it\n"},
      {"body.htm", "<p>" + std::string(20, 'y') + "</p>\n</body>\n</html>\n", ""},
  };
  for (const char* jobs : {"--jobs=1", "--jobs=2"}) {
    SCOPED_TRACE(jobs);
    for (const Page& p : pages)
      dir.Write("Cut/" + p.name, p.bytes);
    Result r = RunCli({"replace", "--dry-run", jobs, "--marker", "<!--count-->", dir / "Cut"});
    EXPECT_EQ(r.code, 0) << r.err;
    for (const Page& p : pages) {
      const std::string path = dir / ("Cut/" + p.name);
      if (p.warning.empty())
        EXPECT_EQ(r.err.find(path), std::string::npos) << r.err;
      else
        EXPECT_NE(r.err.find("warning: " + path + p.warning), std::string::npos) << r.err;
    }
    EXPECT_NE(r.err.find("; 2 cuts with a warning (listed above)"), std::string::npos) << r.err;
  }
}

// The diff of a page with CR LF breaks keeps them, so that patch applies it to that page and
// gives the run's bytes; --diff=exact does so for a page with any breaks.
TEST_F(ReplaceCommandTest, PatchAppliesTheDiffOfACrLfPageAndTheExactDiffOfAnyPage) {
  if (std::system("patch --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "patch is not installed";
  struct Case {
    std::string diff;
    std::map<std::string, std::string> pages;
  };
  const std::vector<Case> cases = {
      {"--diff",
       {{"crlf.htm",
         "<A HREF=\"Up.HTM\">Up</A>\r\n1\r\n2\r\n3\r\n4\r\n<IMG SRC=X.GIF>\r\n<!--count-->\r\nold"
         "\r\n</body>\r\n</html>\r\n"},
        {"last.htm", "<p>\r\n</body>"},
        {"same.htm", "<p>\r\nno tail\r\n"}}},
      {"--diff=exact",
       {{"lf.htm", "<A HREF=X.HTM>\n1\n2\n3\n4\n5\n<!--count-->\nold\n</body>\n"},
        {"mixed.htm", "a\r\n<a href=B.HTM>\nc\r\n</body>"},
        {"cr.htm", "one\rtwo\r<IMG SRC=T.GIF>\r<!--count-->\rold"},
        {"crlf.htm", "<A HREF=\"Up.HTM\">\r\n<!--count-->\r\nold\r\n"},
        {"no-tail.htm", "x\ny"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.diff);
    std::filesystem::remove_all(dir / "Pages");
    std::filesystem::remove_all(dir / "Copy");
    for (const auto& [name, bytes] : c.pages)
      dir.Write("Pages/" + name, bytes);
    Result dry = RunCli({"replace", "--dry-run", c.diff, "--marker", "<!--count-->", "--with",
                         dir / "tail.txt", dir / "Pages"});
    ASSERT_EQ(dry.code, 0) << dry.err;
    std::filesystem::copy(dir / "Pages", dir / "Copy", std::filesystem::copy_options::recursive);
    dir.Write("d.patch", dry.out);
    const std::string folder = dir / "Pages/";
    const long strip = std::count(folder.begin(), folder.end(), '/');
    const std::string command = "patch -s -d '" + (dir / "Copy") + "' -p" + std::to_string(strip) +
                                " -i '" + (dir / "d.patch") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << dry.out;

    Result real =
        RunCli({"replace", "--marker", "<!--count-->", "--with", dir / "tail.txt", dir / "Pages"});
    ASSERT_EQ(real.code, 0) << real.err;
    for (const auto& [name, bytes] : c.pages) {
      const std::string written = ReadFile(dir / ("Pages/" + name));
      EXPECT_EQ(testing_support::PrintableAscii(ReadFile(dir / ("Copy/" + name))),
                testing_support::PrintableAscii(written))
          << name;
    }
  }
}

}  // namespace
