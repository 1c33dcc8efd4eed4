#include "rewrite/LineScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vcl/core/Classes.h"

namespace {

using rewrite::CutReason;
using vcl::TStrings;

const std::string kCredit = "<!--changed by Quillbrook URL: https://quillbrook.example.org/-->";

TStrings FromText(std::string_view text) {
  TStrings s;
  s.SetText(text);
  return s;
}

// The tail a cut page ends with, after the kept part and the replacement lines.
std::string Tail() {
  return kCredit + "\r\n</body>\r\n</html>\r\n";
}

TEST(LineScanTest, CreditCommentNamesTheHomePage) {
  EXPECT_EQ(rewrite::CreditComment(), kCredit);
}

TEST(LineScanTest, WorkedExampleByteForByte) {
  TStrings page = FromText(
      "<html><body>\r\n<a href=Index.HTM>Home</a>\r\n<!--begin counter-->\r\nold counter\r\n"
      "</body></html>");
  TStrings replacement = FromText("NEW1\r\nNEW2");
  rewrite::CutPoint cut = rewrite::RewritePage(page, "<!--begin counter-->", replacement);
  EXPECT_EQ(page.Text(),
            "<html><body>\r\n<a href=index.htm>Home</a>\r\n\r\nNEW1\r\nNEW2\r\n" + Tail());
  EXPECT_EQ(page.Count(), 8);
  EXPECT_EQ(cut.reason, CutReason::kMarker);
  EXPECT_EQ(cut.line, 2);
  EXPECT_EQ(cut.column, 1u);
}

struct ScanCase {
  const char* name;
  std::string marker;
  std::string page;      // the page as loaded
  std::string expected;  // the page's text after the rewrite; replacement lines are "R"
  CutReason reason;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << c.name;
}

class ScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, RewritesThePage) {
  const ScanCase& c = GetParam();
  TStrings page = FromText(c.page);
  rewrite::CutPoint cut = rewrite::RewritePage(page, c.marker, FromText("R"));
  EXPECT_EQ(page.Text(), c.expected);
  EXPECT_EQ(cut.reason, c.reason);
}

const std::string kMarker20 = "<!--counter-start-->";     // 20 bytes
const std::string kMarker22 = "<!--counter-start-22-->";  // 23 bytes
const std::string kLong = "<!--a marker well over twenty-two bytes long-->";

INSTANTIATE_TEST_SUITE_P(
    Lines, ScanTest,
    ::testing::Values(
        ScanCase{"CapitalHrefStartsNoRegion", "", "<a HREF=Index.HTM>", "<a HREF=Index.HTM>",
                 CutReason::kNone},
        ScanCase{"RegionRunsToFirstGt", "", "<a href=Index.HTM TARGET=_Top>Home</a>",
                 "<a href=index.htm target=_top>Home</a>", CutReason::kNone},
        ScanCase{"CapitalImgStartsNoRegion", "", "<IMG SRC=Pic.GIF>", "<IMG SRC=Pic.GIF>",
                 CutReason::kNone},
        ScanCase{"ImgRegion", "", "<img SRC=Pic.GIF ALT=My.Photo>",
                 "<img src=pic.gif alt=my.photo>", CutReason::kNone},
        ScanCase{"RegionRunsAcrossLines", "", "<a href=Dir/\nSub/Page.HTM>Next Page\nMore",
                 "<a href=dir/\r\nsub/page.htm>Next Page\r\nMore", CutReason::kNone},
        ScanCase{"WordImgInTextHidesTheBodyTag", "", "see the img section</BODY>\nX",
                 "see the img section</body>\r\nX", CutReason::kNone},
        ScanCase{"BodyTagAnyCaseWithKeptSpaces", "", "A\n  </BODY></HTML>\nafter",
                 "A\r\n  \r\nR\r\n" + Tail(), CutReason::kBodyTag},
        ScanCase{"BodyTagAtLineStartKeepsAnEmptyLine", "", "</Body>\n</html>", "\r\nR\r\n" + Tail(),
                 CutReason::kBodyTag},
        ScanCase{"CyrillicInRegionUnchanged", "",
                 "<a href=\xd0\xf3\xf1/\xcf\xf0\xe8.HTM>\xc4\xe0</a>",
                 "<a href=\xd0\xf3\xf1/\xcf\xf0\xe8.htm>\xc4\xe0</a>", CutReason::kNone},
        ScanCase{"NoTailKeepsLengthAndFinalBreak", "<!--x-->", "<p>Text</p>\n<b>Bold</b>\n",
                 "<p>Text</p>\r\n<b>Bold</b>\r\n", CutReason::kNone},
        ScanCase{"EmptyMarkerIsNeverFound", "", "<p>a</p>\n</body>",
                 "<p>a</p>\r\n\r\nR\r\n" + Tail(), CutReason::kBodyTag},
        ScanCase{"BodyTagBeforeMarkerWins", "<!--m-->", "x</body><!--m-->", "x\r\nR\r\n" + Tail(),
                 CutReason::kBodyTag},
        ScanCase{"MarkerBeforeBodyTagWins", "<!--m-->", "x<!--m--></body>", "x\r\nR\r\n" + Tail(),
                 CutReason::kMarker},
        ScanCase{"LaterLinesAreDropped", "<!--m-->", "a\n<!--m-->b\n</body>\n</html>\nextra",
                 "a\r\n\r\nR\r\n" + Tail(), CutReason::kMarker},
        ScanCase{"CutLineKeepsItsLowercasing", "<!--m-->", "<a href=A.HTM>x<!--m-->",
                 "<a href=a.htm>x\r\nR\r\n" + Tail(), CutReason::kMarker},
        // A marker is found over its own length, wherever it begins. With a fixed 22-byte
        // probe made only at "<", these were all missed and the page was cut at the body tag.
        ScanCase{"Mend20ByteMarkerMidLine", kMarker20, "a" + kMarker20 + "b\n</body>",
                 "a\r\nR\r\n" + Tail(), CutReason::kMarker},
        ScanCase{"Mend23ByteMarkerMidLine", kMarker22, "a" + kMarker22 + "b\n</body>",
                 "a\r\nR\r\n" + Tail(), CutReason::kMarker},
        ScanCase{"MendLongMarker", kLong, "<p>" + kLong + "\n</body>", "<p>\r\nR\r\n" + Tail(),
                 CutReason::kMarker},
        ScanCase{"MendMarkerWithoutLt", "COUNTER", "ab COUNTER cd\n</body>",
                 "ab \r\nR\r\n" + Tail(), CutReason::kMarker},
        ScanCase{"MendMarkerComparedAsLoadedInsideRegion", "<!--Count-->",
                 "<a href=X.HTM <!--Count--> Y>", "<a href=x.htm \r\nR\r\n" + Tail(),
                 CutReason::kMarker},
        ScanCase{"MarkerAtTheRegionsGt", ">End", "<a href=A>End", "<a href=a\r\nR\r\n" + Tail(),
                 CutReason::kMarker},
        ScanCase{"MarkerLongerThanTheRestOfTheLineIsNotFound", "<!--mark-->", "x<!--mark\n-->",
                 "x<!--mark\r\n-->", CutReason::kNone}),
    [](const auto& info) { return info.param.name; });

TEST(LineScanTest, EmptyReplacementLeavesKeptPartAndTail) {
  TStrings page = FromText("<p>x</body>");
  TStrings empty;
  rewrite::RewritePage(page, "", empty);
  EXPECT_EQ(page.Text(), "<p>x\r\n" + Tail());
}

TEST(LineScanTest, CutOnTheLastLineWithoutFinalBreak) {
  TStrings page = FromText("a\r\nb</body>");
  rewrite::RewritePage(page, "", FromText("R"));
  EXPECT_EQ(page.Text(), "a\r\nb\r\nR\r\n" + Tail());
}

TEST(LineScanTest, RegionFlagIsCarriedByTheRewriterAndClearedByGt) {
  TStrings page = FromText("<img\nSRC=A.GIF\n>Text\nNO");
  rewrite::RewritePage(page, "", TStrings{});
  EXPECT_EQ(page.Text(), "<img\r\nsrc=a.gif\r\n>Text\r\nNO");
}

TEST(LineScanTest, ScanLineBytesReportsTheCutPositionAndLeavesTheRest) {
  std::string line = "<a href=X>Y</BODY>Z";
  bool in_link = false;
  rewrite::LineHit hit = rewrite::ScanLineBytes(line.data(), line.size(), in_link, "");
  EXPECT_EQ(hit.position, 12u);
  EXPECT_EQ(hit.reason, CutReason::kBodyTag);
  EXPECT_EQ(line, "<a href=x>Y</BODY>Z");
}

}  // namespace
