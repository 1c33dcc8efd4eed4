#include "check/SiteChecker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestHelpers.h"
#include "check/Report.h"
#include "check/Resolver.h"
#include "platform/PathText.h"
#include "text/Encoding.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

struct Checked {
  std::vector<std::string> findings;
  std::vector<std::string> errors;
  check::Summary summary;
};

Checked CheckPages(const std::string& root, const std::vector<std::string>& pages,
                   const std::string& encoding = "") {
  Checked c;
  check::SiteChecker checker(
      platform::NormalPath(root),
      [&](const check::Finding& f) { c.findings.push_back(check::FindingText(f)); },
      [&](const std::string& page, const std::string& message) {
        c.errors.push_back(page + " | " + message);
      },
      encoding);
  for (const std::string& page : pages)
    checker.CheckPage(page);
  c.summary = checker.summary();
  return c;
}

TEST(SiteCheckerTest, TheSameValueInAnotherFolderIsResolvedThere) {
  TempDir dir;
  dir.Write("x/a.htm", "x");
  dir.Write("sub/a/b.htm", "x");
  const std::string links = "<a href=a.htm><a href=a%2Fb.htm><a href=a/b.htm>";
  const std::string xp = dir.Write("x/p.htm", links);
  const std::string yp = dir.Write("y/p.htm", links);
  const std::string xq = dir.Write("x/q.htm", links);
  const std::string subp = dir.Write("sub/p.htm", links);
  Checked c = CheckPages(dir.path(), {xp, yp, xq, subp});
  EXPECT_EQ(c.findings, (std::vector<std::string>{
                            xp + ":1: a%2Fb.htm: missing",
                            xp + ":1: a/b.htm: missing",
                            yp + ":1: a.htm: missing",
                            yp + ":1: a%2Fb.htm: missing",
                            yp + ":1: a/b.htm: missing",
                            xq + ":1: a%2Fb.htm: missing",
                            xq + ":1: a/b.htm: missing",
                            subp + ":1: a.htm: missing",
                            // An escaped slash is part of the name, so this is not sub/a/b.htm.
                            subp + ":1: a%2Fb.htm: missing",
                        }));
  EXPECT_TRUE(c.errors.empty());
  EXPECT_EQ(c.summary.references, 12);
  EXPECT_EQ(c.summary.missing, 9);
}

TEST(SiteCheckerTest, APageThatCannotBeReadIsReportedAndCounted) {
  TempDir dir;
  const std::string good = dir.Write("good.htm", "<img src=Pic.gif>");
  dir.Write("pic.gif", "x");
  const std::string folder = dir / "folder.htm";
  fs::create_directory(folder);
  Checked c = CheckPages(dir.path(), {folder, good, dir / "gone.htm"});
  EXPECT_EQ(
      c.findings,
      (std::vector<std::string>{good + ":1: Pic.gif: missing (case mismatch: pic.gif exists)"}));
  ASSERT_EQ(c.errors.size(), 2u);
  EXPECT_EQ(c.errors[0].substr(0, folder.size() + 20), folder + " | Cannot open file ");
  const std::string gone = dir / "gone.htm";
  EXPECT_EQ(c.errors[1], gone + " | Cannot open file " + gone + ": No such file or directory");
  EXPECT_EQ(c.summary.pages_read, 1);
  EXPECT_EQ(c.summary.pages_unread, 2);
}

// The first <base href> sets where the references after it are taken from; one with a scheme
// takes them off the site, so that they are not checked.
TEST(SiteCheckerTest, ABaseChangesHowLaterReferencesResolve) {
  TempDir dir;
  dir.Write("docs/Page.htm", "x");
  dir.Write("Top.htm", "x");
  struct Case {
    const char* page;
    std::vector<std::string> findings;  // after "PAGE:1: "
  };
  for (const Case& c : {
           Case{"<a href=Page.htm><base href=../><a href=Top.htm><a href=Page.htm>",
                {"Page.htm: missing"}},
           Case{"<base href=/docs/index.htm><base href=/><a href=Page.htm>", {}},
           Case{"<BASE HREF=\"/docs/\"><a href=Page.htm><a href=../Top.htm>", {}},
           Case{"<a href=nope.htm><base href=\"http://example.com/\"><a href=gone.htm><a "
                "href=/gone.htm>",
                {"nope.htm: missing"}},
       }) {
    const std::string page = dir.Write("docs/p.htm", c.page);
    Checked checked = CheckPages(dir.path(), {page});
    std::vector<std::string> expected;
    for (const std::string& f : c.findings)
      expected.push_back(page + ":1: " + f);
    EXPECT_EQ(checked.findings, expected) << c.page;
  }
}

// A base above the root does not take the page's references there: each relative one is
// outside the root, even where a file beside the root would match it, and no style sheet there
// is read. A rooted reference still resolves under the root.
TEST(SiteCheckerTest, ReferencesThroughABaseAboveTheRootAreOutsideIt) {
  TempDir dir;
  dir.Write("outside/Page.htm", "x");
  dir.Write("outside/style.css", "a { background: url(gone.gif) }");
  dir.Write("site/Top.htm", "x");
  const std::string page =
      dir.Write("site/index.htm",
                "<base href=\"../outside/\"><a href=page.htm><link rel=stylesheet href=Style.css>\n"
                "<a href=/top.htm>");
  Checked c = CheckPages(dir / "site", {page});
  const std::string outside = platform::NormalPath(dir / "outside");
  EXPECT_EQ(c.findings, (std::vector<std::string>{
                            page + ":1: page.htm: outside the root (" + outside + "/page.htm)",
                            page + ":1: Style.css: outside the root (" + outside + "/Style.css)",
                            page + ":2: /top.htm: missing (case mismatch: /Top.htm exists)",
                        }));
  EXPECT_EQ(c.summary.outside_root, 2);
  EXPECT_EQ(c.summary.pages_read, 1);
  EXPECT_TRUE(c.errors.empty());
}

// "Новости", "Архив" and "Но" in Windows-1251.
const std::string kNews1251 = "\xcd\xee\xe2\xee\xf1\xf2\xe8";
const std::string kArchive1251 = "\xc0\xf0\xf5\xe8\xe2";
const std::string kNo1251 = "\xcd\xee";

// A reference is read in its page's encoding, then its escapes are decoded as bytes, and the
// UTF-8 name it gives is looked for, as a browser asks a server for it.
TEST(SiteCheckerTest, ReadsReferencesInThePagesEncoding) {
  TempDir dir;
  dir.Write("новости.htm", "x");
  dir.Write("Архив.htm", "x");
  dir.Write(kNo1251 + ".htm", "x");  // a name that is not UTF-8
  const std::string links = "<a href=\"" + kNews1251 + ".htm\">\n<a href=\"" + kArchive1251 +
                            ".htm\"><a href=\"%D0%90%D1%80%D1%85%D0%B8%D0%B2.htm\">"
                            "<a href=\"%CD%EE.htm\">\n<a href=\"%C0%F0%F5%E8%E2.htm\">"
                            "<a href=\"\xcd\x98.htm\">";
  const std::vector<std::string> in1251 = {
      "1: Новости.htm: missing (case mismatch: новости.htm exists)",
      "3: %C0%F0%F5%E8%E2.htm: missing (its escapes are not UTF-8)",
      "3: \xcd\x98.htm: missing (not valid windows-1251)",
  };
  struct Case {
    std::string page;
    std::string encoding;               // chosen by the user
    std::vector<std::string> findings;  // after "PAGE:"
  };
  for (const Case& c : {
           Case{"<meta charset=windows-1251>" + links, "", in1251},
           Case{links, "windows-1251", in1251},
           // The user's choice is taken over what the page declares.
           Case{"<meta charset=koi8-r>" + links, "windows-1251", in1251},
           // A page that declares nothing and is not UTF-8 is taken as windows-1252.
           Case{links,
                "",
                {"1: Íîâîñòè.htm: missing", "2: Àðõèâ.htm: missing",
                 "3: %C0%F0%F5%E8%E2.htm: missing (its escapes are not UTF-8)",
                 "3: Í˜.htm: missing"}},
           Case{"<meta charset=utf-8><a href=\"НОВОСТИ.htm\"><a "
                "href=\"%D0%9D%D0%9E%D0%92%D0%9E%D0%A1%D0%A2%D0%98.htm\">"
                "<a href=\"Архив.htm\"><a href=\"\xd0.htm\">",
                "",
                {"1: НОВОСТИ.htm: missing (case mismatch: новости.htm exists)",
                 "1: %D0%9D%D0%9E%D0%92%D0%9E%D0%A1%D0%A2%D0%98.htm: missing (case mismatch: "
                 "новости.htm exists)",
                 "1: \xd0.htm: missing (not valid UTF-8)"}},
       }) {
    const std::string page = dir.Write("p.htm", c.page);
    Checked checked = CheckPages(dir.path(), {page}, c.encoding);
    for (std::string& f : checked.findings)
      f = f.substr(page.size() + 1);
    EXPECT_EQ(checked.findings, c.findings) << testing_support::PrintableAscii(c.page);
    EXPECT_TRUE(checked.errors.empty());
  }
}

TEST(SiteCheckerTest, CountsTheReferencesThatCannotBeReadAsUtf8) {
  TempDir dir;
  const std::string page =
      dir.Write("p.htm",
                "<meta charset=windows-1251><a href=\"\x98.htm\"><a href=%FF.htm>"
                "<a href=gone.htm><a href=\"http://example.com/\x98\">");
  Checked c = CheckPages(dir.path(), {page});
  EXPECT_EQ(c.summary.references, 3);
  EXPECT_EQ(c.summary.missing, 3);
  EXPECT_EQ(c.summary.undecodable, 2);
  EXPECT_EQ(check::SummaryText(c.summary),
            "1 page read, 3 references checked, 3 missing, 0 case mismatches, 2 references not "
            "readable as UTF-8");
}

// A style sheet is read in its own encoding when it declares one, else in that of the page
// that linked it.
TEST(SiteCheckerTest, ReadsAStyleSheetInTheEncodingItIsGiven) {
  TempDir dir;
  dir.Write("Архив.gif", "x");
  dir.Write("plain.css", "a { background: url(" + kArchive1251 + ".gif) }");
  dir.Write("declared.css",
            "@charset \"windows-1251\";\nb { background: url(" + kArchive1251 + ".GIF) }");
  dir.Write("utf8.css", "@charset \"utf-8\";\nc { background: url(Архив.gif) }");
  const std::string cp1251 =
      dir.Write("cp1251.htm",
                "<meta charset=windows-1251><link rel=stylesheet href=plain.css>"
                "<link rel=stylesheet href=utf8.css>");
  const std::string utf8 = dir.Write("utf8.htm", "<link rel=stylesheet href=declared.css>");
  Checked c = CheckPages(dir.path(), {cp1251, utf8});
  EXPECT_EQ(c.findings, (std::vector<std::string>{
                            dir / "declared.css:2: Архив.GIF: missing (case mismatch: Архив.gif "
                                  "exists)",
                        }));
  EXPECT_TRUE(c.errors.empty());
  // Linked from a UTF-8 page, a sheet that declares nothing is read as UTF-8.
  TempDir other;
  other.Write("Архив.gif", "x");
  other.Write("plain.css", "a { background: url(" + kArchive1251 + ".gif) }");
  const std::string page = other.Write("p.htm", "<link rel=stylesheet href=plain.css>");
  Checked o = CheckPages(other.path(), {page});
  EXPECT_EQ(o.findings, (std::vector<std::string>{other / "plain.css:1: " + kArchive1251 +
                                                  ".gif: missing (not valid UTF-8)"}));
}

// Pages that cannot be read byte for byte are read as a browser reads them, turned whole into
// UTF-8: UTF-16 and UTF-32 with a byte-order mark, and ISO-2022-JP, whose shifted characters
// are made of ASCII bytes ("ア" is "%\"", which would end an attribute's value).
TEST(SiteCheckerTest, ReadsPagesThatDoNotReadByteForByteAsText) {
  TempDir dir;
  dir.Write("other.htm", "x");
  dir.Write("日本.htm", "x");
  const std::string utf8 =
      "<p title=\"ア\">日本</p><a href=\"Gone.htm\">\r\n<a href=\"Other.HTM\">";
  const std::vector<std::string> two = {"1: Gone.htm: missing",
                                        "2: Other.HTM: missing (case mismatch: other.htm exists)"};
  struct Case {
    std::string encoding;
    std::string mark;
    std::string page;  // in UTF-8, before it is encoded
    std::vector<std::string> findings;
  };
  for (const Case& c : {
           Case{"UTF-16LE", "\xFF\xFE", utf8, two},
           Case{"UTF-16BE", "\xFE\xFF", utf8, two},
           Case{"UTF-32LE", std::string("\xFF\xFE\0\0", 4), utf8, two},
           Case{"UTF-32BE", std::string("\0\0\xFE\xFF", 4), utf8, two},
           Case{"ISO-2022-JP",
                "",
                "<meta charset=iso-2022-jp>\n<p title=\"ア\">x</p><a href=\"日本.HTM\">",
                {"2: 日本.HTM: missing (case mismatch: 日本.htm exists)"}},
       }) {
    SCOPED_TRACE(c.encoding);
    const std::optional<std::string> encoded = text::FromUtf8(c.page, c.encoding);
    ASSERT_TRUE(encoded);
    const std::string page = dir.Write("p.htm", c.mark + *encoded);
    // A mark of UTF-16 or UTF-32 is taken over the encoding a user chose for every page.
    Checked checked = CheckPages(dir.path(), {page}, c.mark.empty() ? "" : "windows-1251");
    for (std::string& f : checked.findings)
      f = f.substr(page.size() + 1);
    EXPECT_EQ(checked.findings, c.findings);
    EXPECT_EQ(checked.summary.pages_read, 1);
    EXPECT_EQ(checked.summary.references, static_cast<long>(c.findings.size()));
    EXPECT_TRUE(checked.errors.empty()) << checked.errors.front();
  }
}

// A file that is not text is passed over, read no further than its first block; one whose
// bytes are not valid in the encoding its mark gives is a page not read. Both say why.
TEST(SiteCheckerTest, SaysWhyAFileIsNotReadAsAPage) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
    long read, unread, passed_over;
  };
  for (const Case& c : {
           Case{"gif.htm", std::string("GIF89a\x01\0\x01\0<a href=\"Gone.htm\">", 30),
                ": passed over: it holds a NUL byte, so it is not text", 0, 0, 1},
           Case{"odd.htm", std::string("\xFF\xFE<\0a\0 ", 7),
                ": not read: its bytes are not valid UTF-16LE", 0, 1, 0},
           Case{"surrogate.htm", std::string("\xFF\xFE\x00\xD8<\0", 6),
                ": not read: its bytes are not valid UTF-16LE", 0, 1, 0},
       }) {
    const std::string page = dir.Write(c.name, c.bytes);
    Checked checked = CheckPages(dir.path(), {page});
    EXPECT_EQ(checked.errors, std::vector<std::string>{page + " | " + page + c.error}) << c.name;
    EXPECT_TRUE(checked.findings.empty()) << c.name;
    EXPECT_EQ(checked.summary.pages_read, c.read) << c.name;
    EXPECT_EQ(checked.summary.pages_unread, c.unread) << c.name;
    EXPECT_EQ(checked.summary.passed_over, c.passed_over) << c.name;
  }
}

}  // namespace
