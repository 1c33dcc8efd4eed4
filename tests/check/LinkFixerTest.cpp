// Mending the letter case of references in pages of any encoding: names are matched as UTF-8,
// and a mended reference is written back in the page's encoding, or as percent-encoded UTF-8
// where the encoding has no form for a character.
#include "check/LinkFixer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "TempDir.h"
#include "TestHelpers.h"
#include "check/Resolver.h"
#include "platform/PathText.h"

namespace {

using check::LinkChange;
using testing_support::PrintableAscii;
using testing_support::TempDir;

// The names on disk, all UTF-8 but one: "новости.htm", "Папка/Kelvin.htm" with U+212A KELVIN
// SIGN, "Архив/Карта.htm" and, in Windows-1251 bytes, "Но.htm".
void WriteSite(const TempDir& dir) {
  for (const char* name :
       {"новости.htm", "Папка/\u212Aelvin.htm", "Архив/Карта.htm", "\xcd\xee.htm", "Plain.htm"})
    dir.Write(name, "x");
}

struct FixCase {
  std::string page;
  std::string encoding;  // FixOptions::encoding
  std::string fixed;     // the page after the fix
  LinkChange::Kind kind;
};

void PrintTo(const FixCase& c, std::ostream* os) {
  *os << '"' << PrintableAscii(c.page) << "\" in \"" << c.encoding << '"';
}

class LinkFixerEncodingTest : public ::testing::TestWithParam<FixCase> {};

TEST_P(LinkFixerEncodingTest, WritesTheRealNameInThePagesEncoding) {
  const FixCase& c = GetParam();
  TempDir dir;
  WriteSite(dir);
  check::LinkFixer fixer(platform::NormalPath(dir.path()));
  check::FixedPage page = fixer.Fix(c.page, platform::NormalPath(dir.path()), false, {c.encoding});
  EXPECT_EQ(PrintableAscii(page.bytes), PrintableAscii(c.fixed));
  ASSERT_EQ(page.changes.size(), 1u);
  EXPECT_EQ(page.changes[0].kind, c.kind);
  // Asked for its edits alone, the fix makes no copy of the page; the edits give its bytes.
  check::FixOptions edits_only{c.encoding};
  edits_only.copy = false;
  check::FixedPage edits = fixer.Fix(c.page, platform::NormalPath(dir.path()), false, edits_only);
  EXPECT_EQ(edits.bytes, "");
  EXPECT_EQ(edits.edits.empty(), c.fixed == c.page);
  EXPECT_EQ(PrintableAscii(check::WithEdits(c.page, edits.edits)), PrintableAscii(c.fixed));
}

// "Новости" in Windows-1251 and in KOI8-R, "новости" in both, and the same page text around
// them, which must stay byte for byte.
const std::string kNews1251 = "\xcd\xee\xe2\xee\xf1\xf2\xe8";
const std::string kNewsLower1251 = "\xed\xee\xe2\xee\xf1\xf2\xe8";
const std::string kNewsKoi8 = "\xee\xcf\xd7\xcf\xd3\xd4\xc9";
const std::string kNewsLowerKoi8 = "\xce\xcf\xd7\xcf\xd3\xd4\xc9";
const std::string kText1251 = "<p>\xcf\xf0\xe8\xe2\xe5\xf2</p>";  // "Привет"
const std::string kMeta1251 = "<meta charset=windows-1251>";

INSTANTIATE_TEST_SUITE_P(
    Pages, LinkFixerEncodingTest,
    ::testing::Values(
        FixCase{kMeta1251 + kText1251 + "<a href=\"" + kNews1251 + ".HTM#top\">" + kText1251, "",
                kMeta1251 + kText1251 + "<a href=\"" + kNewsLower1251 + ".htm#top\">" + kText1251,
                LinkChange::Kind::kFixed},
        // The user's encoding is taken over the page's guess.
        FixCase{"<a href=\"" + kNewsKoi8 + ".htm\">", "koi8-r",
                "<a href=\"" + kNewsLowerKoi8 + ".htm\">", LinkChange::Kind::kFixed},
        // Escapes of UTF-8 stay escapes, in the page's hex case; the plain bytes change.
        FixCase{kMeta1251 + "<a href=\"%D0%9D%d0%be%D0%B2%D0%BE%D1%81%D1%82%D0%B8.htm\">", "",
                kMeta1251 + "<a href=\"%D0%BD%d0%be%D0%B2%D0%BE%D1%81%D1%82%D0%B8.htm\">",
                LinkChange::Kind::kFixed},
        FixCase{kMeta1251 + "<a href=\"\xc0\xd0\xd5\xc8\xc2/\xea\xe0\xf0\xf2\xe0.htm\">", "",
                kMeta1251 + "<a href=\"\xc0\xf0\xf5\xe8\xe2/\xca\xe0\xf0\xf2\xe0.htm\">",
                LinkChange::Kind::kFixed},
        // U+212A has no form in Windows-1251: the segment that changes becomes percent-encoded
        // UTF-8, and the one that does not keeps its bytes.
        FixCase{kMeta1251 + "<a href=\"\xcf\xe0\xef\xea\xe0/kelvin.htm\">", "",
                kMeta1251 + "<a href=\"\xcf\xe0\xef\xea\xe0/%E2%84%AAelvin.htm\">",
                LinkChange::Kind::kFixed},
        // In a UTF-8 page the real name is written as it is, even where its length differs.
        FixCase{"<meta charset=utf-8><a href=\"Папка/KELVIN.htm\">", "",
                "<meta charset=utf-8><a href=\"Папка/\u212Aelvin.htm\">", LinkChange::Kind::kFixed},
        FixCase{"<meta charset=utf-8><a href=\"НОВОСТИ.htm\">", "",
                "<meta charset=utf-8><a href=\"новости.htm\">", LinkChange::Kind::kFixed},
        // A name that is not UTF-8 is escaped as it was, only its ASCII letters changed.
        FixCase{"<a href=\"%CD%EE.HTM\">", "", "<a href=\"%CD%EE.htm\">", LinkChange::Kind::kFixed},
        // Bytes not valid in the page's encoding name nothing, and are left alone.
        FixCase{"<meta charset=utf-8><a href=\"\xd0\x9d\xce.htm\">", "",
                "<meta charset=utf-8><a href=\"\xd0\x9d\xce.htm\">", LinkChange::Kind::kMissing},
        FixCase{kMeta1251 + "<a href=\"\x98plain.htm\">", "",
                kMeta1251 + "<a href=\"\x98plain.htm\">", LinkChange::Kind::kMissing}));

TEST(LinkFixerTest, MendsAStyleSheetInItsOwnOrItsPagesEncoding) {
  TempDir dir;
  WriteSite(dir);
  check::LinkFixer fixer(platform::NormalPath(dir.path()));
  const std::string root = platform::NormalPath(dir.path());
  const std::string sheet = "a { background: url(" + kNews1251 + ".htm) }";
  // Linked from a Windows-1251 page.
  EXPECT_EQ(PrintableAscii(fixer.Fix(sheet, root, true, {"windows-1251"}).bytes),
            PrintableAscii("a { background: url(" + kNewsLower1251 + ".htm) }"));
  // Its @charset wins over the page's encoding.
  const std::string declared = "@charset \"koi8-r\";\nb { background: url(" + kNewsKoi8 + ".htm) }";
  EXPECT_EQ(
      PrintableAscii(fixer.Fix(declared, root, true, {"windows-1251"}).bytes),
      PrintableAscii("@charset \"koi8-r\";\nb { background: url(" + kNewsLowerKoi8 + ".htm) }"));
  // Declaring nothing and linked from nothing, a sheet is UTF-8: these bytes name nothing.
  check::FixedPage alone = fixer.Fix(sheet, root, true);
  EXPECT_EQ(alone.bytes, sheet);
  ASSERT_EQ(alone.changes.size(), 1u);
  EXPECT_EQ(alone.changes[0].kind, LinkChange::Kind::kMissing);
}

// One fixer reads page after page, as a run does: the same value met again, from another
// folder or through another base, is resolved from there, not taken from the page before.
TEST(LinkFixerTest, TheSameValueIsResolvedFromEachPagesOwnBase) {
  TempDir dir;
  dir.Write("a/PIC.gif", "x");
  dir.Write("b/pic.gif", "x");
  const std::string root = platform::NormalPath(dir.path());
  struct Page {
    std::string folder;  // below the root
    std::string bytes;
    std::string fixed;
  };
  const Page pages[] = {
      {"a", "<img src=pic.gif>", "<img src=PIC.gif>"},
      {"b", "<img src=pic.gif>", "<img src=pic.gif>"},
      {"a", "<base href=../b/><img src=pic.gif>", "<base href=../b/><img src=pic.gif>"},
      {"b", "<base href=../a/><img src=pic.gif>", "<base href=../a/><img src=PIC.gif>"},
      // A base above the root is held at the root, but what is reached through it is outside
      // the root and never mended; from the root itself the same value is.
      {"", "<base href=../><img src=a/pic.gif>", "<base href=../><img src=a/pic.gif>"},
      {"", "<img src=a/pic.gif>", "<img src=a/PIC.gif>"},
      {"b", "<img src=/a/pic.gif><img src=pic.gif>", "<img src=/a/PIC.gif><img src=pic.gif>"},
  };
  check::LinkFixer fixer(root);
  for (const Page& page : pages) {
    const std::string folder = page.folder.empty() ? root : root + "/" + page.folder;
    EXPECT_EQ(fixer.Fix(page.bytes, folder, false).bytes, page.fixed)
        << page.bytes << " in " << folder;
  }
}

}  // namespace
