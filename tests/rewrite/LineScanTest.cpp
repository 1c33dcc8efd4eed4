#include "rewrite/LineScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "checks/FuzzChecks.h"
#include "rewrite/StopFinder.h"
#include "text/Simd.h"
#include "vcl/core/Classes.h"

namespace text {

// For gtest's messages.
static void PrintTo(SimdPath path, std::ostream* os) {
  *os << SimdPathName(path);
}

}  // namespace text

namespace {

using rewrite::CutReason;
using text::SimdPath;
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

// The tests below run once on each vector path (text::SimdPath), forced for the whole process; a
// path that the processor lacks is skipped. The scan gets its best path back after each test.
template <typename Param>
class OnSimdPath : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    const SimdPath path = std::get<SimdPath>(this->GetParam());
    if (!text::ForceSimdPath(path))
      GTEST_SKIP() << "this processor has no " << text::SimdPathName(path) << " path";
  }
  void TearDown() override { text::ForceSimdPath(text::BestSimdPath()); }
};

// A test's name: the names of its parameter's parts, joined by "_".
std::string NamePart(SimdPath path) {
  return std::string(text::SimdPathName(path));
}
template <typename Case>
std::string NamePart(const Case& c) {
  return c.name;
}
template <typename Param>
std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
  return std::apply(
      [](const auto& first, const auto&... rest) {
        return (NamePart(first) + ... + ("_" + NamePart(rest)));
      },
      info.param);
}

struct ScanCase {
  const char* name;
  std::string marker;
  std::string page;      // the page as loaded
  std::string expected;  // the page's text after the rewrite
  CutReason reason;
  std::string replacement = "R";  // the replacement file
};

void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << c.name;
}

class ScanTest : public OnSimdPath<std::tuple<ScanCase, SimdPath>> {};

TEST_P(ScanTest, RewritesThePage) {
  const ScanCase& c = std::get<ScanCase>(GetParam());
  TStrings page = FromText(c.page);
  rewrite::CutPoint cut = rewrite::RewritePage(page, c.marker, FromText(c.replacement));
  EXPECT_EQ(page.Text(), c.expected);
  EXPECT_EQ(cut.reason, c.reason);
}

const std::string kMarker20 = "<!--counter-start-->";     // 20 bytes
const std::string kMarker22 = "<!--counter-start-22-->";  // 23 bytes
const std::string kLong = "<!--a marker well over twenty-two bytes long-->";

const ScanCase kScanCases[] = {
    ScanCase{"CapitalHrefStartsNoRegion", "", "<a HREF=Index.HTM>", "<a HREF=Index.HTM>",
             CutReason::kNone},
    ScanCase{"RegionRunsToFirstGt", "", "<a href=Index.HTM TARGET=_Top>Home</a>",
             "<a href=index.htm target=_top>Home</a>", CutReason::kNone},
    ScanCase{"CapitalImgStartsNoRegion", "", "<IMG SRC=Pic.GIF>", "<IMG SRC=Pic.GIF>",
             CutReason::kNone},
    ScanCase{"ImgRegion", "", "<img SRC=Pic.GIF ALT=My.Photo>", "<img src=pic.gif alt=my.photo>",
             CutReason::kNone},
    ScanCase{"RegionRunsAcrossLines", "", "<a href=Dir/\nSub/Page.HTM>Next Page\nMore",
             "<a href=dir/\r\nsub/page.htm>Next Page\r\nMore", CutReason::kNone},
    ScanCase{"WordImgInTextHidesTheBodyTag", "", "see the img section</BODY>\nX",
             "see the img section</body>\r\nX", CutReason::kNone},
    ScanCase{"BodyTagAnyCaseWithKeptSpaces", "", "A\n  </BODY></HTML>\nafter",
             "A\r\n  \r\nR\r\n" + Tail(), CutReason::kBodyTag},
    ScanCase{"BodyTagAtLineStartKeepsAnEmptyLine", "", "</Body>\n</html>", "\r\nR\r\n" + Tail(),
             CutReason::kBodyTag},
    ScanCase{"CyrillicInRegionUnchanged", "", "<a href=\xd0\xf3\xf1/\xcf\xf0\xe8.HTM>\xc4\xe0</a>",
             "<a href=\xd0\xf3\xf1/\xcf\xf0\xe8.htm>\xc4\xe0</a>", CutReason::kNone},
    ScanCase{"NoTailKeepsLengthAndFinalBreak", "<!--x-->", "<p>Text</p>\n<b>Bold</b>\n",
             "<p>Text</p>\r\n<b>Bold</b>\r\n", CutReason::kNone},
    ScanCase{"EmptyMarkerIsNeverFound", "", "<p>a</p>\n</body>", "<p>a</p>\r\n\r\nR\r\n" + Tail(),
             CutReason::kBodyTag},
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
    ScanCase{"MendMarkerWithoutLt", "COUNTER", "ab COUNTER cd\n</body>", "ab \r\nR\r\n" + Tail(),
             CutReason::kMarker},
    ScanCase{"MendMarkerComparedAsLoadedInsideRegion", "<!--Count-->",
             "<a href=X.HTM <!--Count--> Y>", "<a href=x.htm \r\nR\r\n" + Tail(),
             CutReason::kMarker},
    ScanCase{"MarkerAtTheRegionsGt", ">End", "<a href=A>End", "<a href=a\r\nR\r\n" + Tail(),
             CutReason::kMarker},
    ScanCase{"MarkerLongerThanTheRestOfTheLineIsNotFound", "<!--mark-->", "x<!--mark\n-->",
             "x<!--mark\r\n-->", CutReason::kNone},
    ScanCase{"EmptyReplacementLeavesKeptPartAndTail", "", "<p>x</body>", "<p>x\r\n" + Tail(),
             CutReason::kBodyTag, ""},
    ScanCase{"CutOnTheLastLineWithoutFinalBreak", "", "a\r\nb</body>", "a\r\nb\r\nR\r\n" + Tail(),
             CutReason::kBodyTag},
    ScanCase{"RegionFlagIsCarriedByTheRewriterAndClearedByGt", "", "<img\nSRC=A.GIF\n>Text\nNO",
             "<img\r\nsrc=a.gif\r\n>Text\r\nNO", CutReason::kNone, ""},
    // The page is scanned as one text: a marker holding a break would be found across lines
    // there, but a page is cut only where the marker begins on one line.
    ScanCase{"MarkerWithABreakIsNeverFound", "x\r\ny", "<p>x\r\ny</body>",
             "<p>x\r\ny\r\nR\r\n" + Tail(), CutReason::kBodyTag},
    ScanCase{"MarkerWithALoneLfIsNeverFound", "\n", "a\nb\n</body>", "a\r\nb\r\n\r\nR\r\n" + Tail(),
             CutReason::kBodyTag},
    ScanCase{"BodyTagOnTheLineAfterAnOpenRegionIsInIt", "", "<a href=X\r\n</BODY>\r\n>Y</body>",
             "<a href=x\r\n</body>\r\n>Y\r\nR\r\n" + Tail(), CutReason::kBodyTag},
    ScanCase{"MarkerInsideARegionSpanningLines", "<!--m-->", "<img SRC=A\r\nB.GIF <!--m--> C>",
             "<img src=a\r\nb.gif \r\nR\r\n" + Tail(), CutReason::kMarker},
    ScanCase{"ReplacementWithoutFinalBreakGetsOne", "", "x</body>", "x\r\nA\r\n\r\nB\r\n" + Tail(),
             CutReason::kBodyTag, "A\n\nB"},
    ScanCase{"ReplacementOfOneEmptyLine", "", "x</body>", "x\r\n\r\n" + Tail(), CutReason::kBodyTag,
             "\n"},
    ScanCase{"EmptyPage", "<!--m-->", "", "", CutReason::kNone},
    ScanCase{"MarkerThatOpensARegionCutsThere", "href", "<a HREF=A href=B>",
             "<a HREF=A \r\nR\r\n" + Tail(), CutReason::kMarker},
    ScanCase{"MarkerStartingWithI", "img!", "<IMG SRC=A><img SRC=B img!C>",
             "<IMG SRC=A><img src=b \r\nR\r\n" + Tail(), CutReason::kMarker},
    // A region over several blocks of 64 bytes is lowercased whole, and hides a body tag, whose
    // ">" ends it.
    ScanCase{"RegionOverSeveralBlocks", "", "<a href=" + std::string(150, 'Q') + "</BODY>Q</Body>",
             "<a href=" + std::string(150, 'q') + "</body>Q\r\nR\r\n" + Tail(),
             CutReason::kBodyTag},
};

INSTANTIATE_TEST_SUITE_P(Lines, ScanTest,
                         ::testing::Combine(::testing::ValuesIn(kScanCases),
                                            ::testing::ValuesIn(text::kSimdPaths)),
                         ParamName<ScanTest::ParamType>);

// The paths test a text in blocks of 64 positions (as 16 with SSE2 or 32 with AVX2), each
// position with the two bytes after it, and the last positions of a text, where fewer than 66
// bytes are left, in a zero-padded copy. So a stop is put at every position of lines that cross
// the 16, 32, 64, 66 and 128 byte edges, and cut short by the line's end.
struct EdgeCase {
  const char* name;
  std::string marker;
  std::string token;     // put after 0 to 140 bytes of filler
  std::string expected;  // what the token becomes when the page is not cut
  CutReason reason;
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
  *os << c.name;
}

class BlockEdgeTest : public OnSimdPath<std::tuple<EdgeCase, SimdPath>> {};

TEST_P(BlockEdgeTest, FindsTheStopAtEveryPosition) {
  const EdgeCase& c = std::get<EdgeCase>(GetParam());
  for (size_t before = 0; before <= 140; ++before) {
    for (size_t after = 0; after <= 3; ++after) {
      const std::string filler(before, '.'), rest(after, '.');
      SCOPED_TRACE("after " + std::to_string(before) + " bytes, then " + std::to_string(after));
      TStrings page = FromText(filler + c.token + rest);
      rewrite::CutPoint cut = rewrite::RewritePage(page, c.marker, FromText("R"));
      EXPECT_EQ(page.Text(), c.reason == CutReason::kNone ? filler + c.expected + rest
                                                          : filler + "\r\nR\r\n" + Tail());
      EXPECT_EQ(cut.reason, c.reason);
      // With its last byte cut off by the line's end, the token stops nothing.
      if (c.reason != CutReason::kNone && c.token.size() > 1) {
        TStrings cut_short = FromText(filler + c.token.substr(0, c.token.size() - 1));
        EXPECT_EQ(rewrite::RewritePage(cut_short, c.marker, FromText("R")).reason,
                  CutReason::kNone);
      }
    }
  }
}

const EdgeCase kEdgeCases[] = {
    {"Marker1", "#", "#", "", CutReason::kMarker},
    {"Marker2", "#!", "#!", "", CutReason::kMarker},
    {"Marker3", "<!-", "<!-", "", CutReason::kMarker},
    {"MarkerLong", "<!--cut-->", "<!--cut-->", "", CutReason::kMarker},
    {"MarkerWithNul", std::string("a\0", 2), std::string("a\0", 2), "", CutReason::kMarker},
    {"BodyTag", "<!--cut-->", "</BoDy>", "", CutReason::kBodyTag},
    {"Href", "", "href=A.B>C", "href=a.b>C", CutReason::kNone},
    {"Img", "", "img SRC=X", "img src=x", CutReason::kNone},
};

INSTANTIATE_TEST_SUITE_P(Tokens, BlockEdgeTest,
                         ::testing::Combine(::testing::ValuesIn(kEdgeCases),
                                            ::testing::ValuesIn(text::kSimdPaths)),
                         ParamName<BlockEdgeTest::ParamType>);

// The scan of the vector paths classifies 64 positions at a time and carries a link region from
// one block to the next. Each piece is put after 0 to 200 bytes of filler and before more
// filler, so that every byte of it meets each block edge, and the end of the text lies in the
// piece, just after it, or one or more blocks later. The filler has capital letters, which a
// region the piece opens (or leaves open) must lowercase through the blocks after it.
struct PlacedCase {
  const char* name;
  std::string marker;
  std::string piece;
};

void PrintTo(const PlacedCase& c, std::ostream* os) {
  *os << c.name;
}

class PlacedPieceTest : public OnSimdPath<std::tuple<PlacedCase, SimdPath>> {};

TEST_P(PlacedPieceTest, MatchesTheByteByByteReferenceAtEveryOffset) {
  const PlacedCase& c = std::get<PlacedCase>(GetParam());
  const auto filler = [](size_t n) {
    std::string s;
    for (size_t k = 0; k < n; ++k)
      s += k % 3 == 0 ? 'X' : 'y';
    return s;
  };
  for (size_t before = 0; before <= 200; ++before) {
    for (size_t after : {0, 1, 2, 3, 61, 64, 67, 130}) {
      const std::string page = filler(before) + c.piece + filler(after);
      ASSERT_EQ(fuzzchecks::CompareWithReference({c.marker, "R", page}), "")
          << before << " bytes before, " << after << " after: " << fuzzchecks::Escape(page);
      // Keeping the link case changes no byte before the same cut.
      TStrings lowered = FromText(page), kept = FromText(page);
      const rewrite::CutPoint cut = rewrite::RewritePage(lowered, c.marker, FromText("R"));
      const rewrite::CutPoint kept_cut =
          rewrite::RewritePage(kept, c.marker, FromText("R"), {}, /*lower_links=*/false);
      ASSERT_EQ(kept_cut.offset, cut.offset) << before << " bytes before, " << after << " after";
      ASSERT_EQ(kept_cut.reason, cut.reason) << before << " bytes before, " << after << " after";
      const size_t kept_end = cut.reason == CutReason::kNone ? page.size() : cut.offset;
      ASSERT_EQ(kept.Text(), page.substr(0, kept_end) + lowered.Text().substr(kept_end))
          << before << " bytes before, " << after << " after";
    }
  }
}

const PlacedCase kPlacedCases[] = {
    {"ShortRegion", "", "<a href=A.HTM>"},
    {"RegionLeftOpen", "", "<img SRC=A"},
    {"HrefWithoutItsF", "", "<a hre=A>"},
    {"ImgWithoutItsG", "<!--m-->", "<im SRC=A>"},
    {"LongRegionHidesTheBodyTag", "", "<a href=" + std::string(70, 'Z') + "</BODY>Z></body>"},
    {"BodyTagOutsideRegions", "<!--m-->", "<a href=A>B</Body>"},
    {"BodyTagInARegion", "", "<img SRC=</BODY>>"},
    {"GtRightAfterTheWord", "", "imgg>href>A"},
    {"OpeningsInsideARegion", "", "<a href=A img=B href=C>D"},
    // Markers whose first byte is one the scan reacts to in other ways.
    {"MarkerAfterLt", "<!--m-->", "<a href=A <!--m--> B>"},
    {"MarkerIsTheBodyTagInCapitals", "</BODY>", "x</body></BODY>"},
    {"MarkerIsAnOpeningWord", "href", "<A HREF=B>href"},
    {"MarkerStartsWithImg", "img>", "<IMG><img SRC=A>img>"},
    {"MarkerStartsWithGt", ">Z", "<a href=Q>Z"},
    {"MarkerInsideTheWord", "ef=", "<a href=E>"},
    {"OneByteMarker", "h", "<P>Hh"},
    {"MarkerLongerThanABlock", std::string(70, 'M'),
     std::string(69, 'M') + "." + std::string(70, 'M')},
    // Only the zero padding after the text's end would complete these markers.
    {"MarkerEndingInNulsAtTheEnd", std::string("x\0\0", 3), "x"},
    {"MarkerOfNuls", std::string(2, '\0'), std::string(1, '\0')},
};

INSTANTIATE_TEST_SUITE_P(Pieces, PlacedPieceTest,
                         ::testing::Combine(::testing::ValuesIn(kPlacedCases),
                                            ::testing::ValuesIn(text::kSimdPaths)),
                         ParamName<PlacedPieceTest::ParamType>);

// Random pages and lines built from the bytes the scan reacts to, whole and in part, with
// line lengths around the block edges.
class RandomText {
 public:
  RandomText(std::string_view marker, unsigned seed) : random_(seed) {
    for (const char* piece : {"href", "HREF", "img", "iMg", "</body>", "</BODY>", "</b", "</", "<",
                              ">", "h", "hr", "i", "im", "=", "A", "Z", " ", "\xd0"})
      pieces_.emplace_back(piece);
    pieces_.emplace_back(1, '\0');
    for (size_t n = 1; n <= marker.size(); ++n)
      pieces_.emplace_back(marker.substr(0, n));
  }

  std::string Line() {
    const size_t length = Below(70);
    std::string line;
    while (line.size() < length) {
      if (Below(2) == 0)
        line.append(Below(8), static_cast<char>('a' + Below(6)));
      else
        line += pieces_[Below(pieces_.size())];
    }
    line.resize(length);
    return line;
  }

  // A page of up to `lines` lines (at least one).
  std::string Page(size_t lines = 5) {
    static constexpr const char* kBreaks[] = {"\r\n", "\n", "\r"};
    std::string page = Line();
    for (size_t n = Below(lines); n > 0; --n)
      page += kBreaks[Below(3)] + Line();
    return page;
  }

 private:
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  std::mt19937 random_;
  std::vector<std::string> pieces_;
};

// Markers of one, two, three and more bytes, some with a NUL, which the paths' zero-padded
// tails must not mistake for the line's end.
struct MarkerCase {
  const char* name;
  std::string marker;
};

const MarkerCase kMarkers[] = {
    {"None", ""},           {"Len1", "#"},   {"Len1Nul", std::string(1, '\0')},
    {"Len2", "</"},         {"Len3", "<!-"}, {"Len4WithNul", std::string("i\0\0g", 4)},
    {"Long", "<!--cut-->"},
};

void PrintTo(const MarkerCase& c, std::ostream* os) {
  *os << c.name;
}

class RandomScanTest : public OnSimdPath<std::tuple<MarkerCase, SimdPath>> {};

TEST_P(RandomScanTest, MatchesTheByteByByteReference) {
  const std::string& marker = std::get<MarkerCase>(GetParam()).marker;
  RandomText random(marker, 1234);
  for (int n = 0; n < 800; ++n) {
    const std::string page = random.Page();
    EXPECT_EQ(fuzzchecks::CompareWithReference({marker, "R1\nR2", page}), "")
        << fuzzchecks::Escape(page);
  }
}

// Longer pages, of up to 60 lines: a link region or a stop then often lies across the block
// edges of the one scan that goes over the whole page.
TEST_P(RandomScanTest, LongPagesMatchTheByteByByteReference) {
  const std::string& marker = std::get<MarkerCase>(GetParam()).marker;
  RandomText random(marker, 4321);
  for (int n = 0; n < 200; ++n) {
    const std::string page = random.Page(60);
    EXPECT_EQ(fuzzchecks::CompareWithReference({marker, "R", page}), "")
        << fuzzchecks::Escape(page);
  }
}

INSTANTIATE_TEST_SUITE_P(Markers, RandomScanTest,
                         ::testing::Combine(::testing::ValuesIn(kMarkers),
                                            ::testing::ValuesIn(text::kSimdPaths)),
                         ParamName<RandomScanTest::ParamType>);

// The stop the vector paths find, from every start in the line, is the one the scalar path
// finds byte by byte. A false alarm would not change the rewrite, only slow it down, so only
// this test sees it.
class NextStopTest : public RandomScanTest {};

TEST_P(NextStopTest, MatchesTheScalarPath) {
  const SimdPath path = std::get<SimdPath>(GetParam());
  const std::string& marker = std::get<MarkerCase>(GetParam()).marker;
  RandomText random(marker, 5678);
  for (int n = 0; n < 800; ++n) {
    const std::string line = random.Line();
    std::vector<size_t> want, got;
    ASSERT_TRUE(text::ForceSimdPath(SimdPath::kScalar));
    for (size_t p = 0; p <= line.size(); ++p)
      want.push_back(rewrite::NextStop(line.data(), p, line.size(), marker));
    ASSERT_TRUE(text::ForceSimdPath(path));
    for (size_t p = 0; p <= line.size(); ++p)
      got.push_back(rewrite::NextStop(line.data(), p, line.size(), marker));
    ASSERT_EQ(got, want) << fuzzchecks::Escape(line);
  }
}

// The scan walks one cursor over a whole text, jumping ahead past link regions; the finder is
// called again only when the walk leaves the positions it has bits for. Over texts of many such
// fills, every stop the cursor gives from a random walk is the one the scalar path gives.
TEST_P(NextStopTest, CursorWalkMatchesTheScalarPathOverLongTexts) {
  const SimdPath path = std::get<SimdPath>(GetParam());
  const std::string& marker = std::get<MarkerCase>(GetParam()).marker;
  RandomText random(marker, 8765);
  std::mt19937 jumps(99);
  for (int n = 0; n < 60; ++n) {
    const std::string text = random.Page(400);
    // Every stop, from the scalar path.
    ASSERT_TRUE(text::ForceSimdPath(SimdPath::kScalar));
    std::vector<size_t> stops;
    rewrite::StopCursor all(text.data(), text.size(), marker);
    for (size_t p = all.Next(0); p < text.size(); p = all.Next(p + 1))
      stops.push_back(p);
    ASSERT_TRUE(text::ForceSimdPath(path));
    rewrite::StopCursor cursor(text.data(), text.size(), marker);
    for (size_t p = 0; p <= text.size();) {
      const auto want = std::lower_bound(stops.begin(), stops.end(), p);
      ASSERT_EQ(cursor.Next(p), want == stops.end() ? text.size() : *want)
          << "from " << p << " in " << fuzzchecks::Escape(text);
      p += std::uniform_int_distribution<size_t>(1, 300)(jumps);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Markers, NextStopTest,
                         ::testing::Combine(::testing::ValuesIn(kMarkers),
                                            ::testing::Values(SimdPath::kSse2, SimdPath::kAvx2)),
                         ParamName<NextStopTest::ParamType>);

// Without lowercasing, a link region is still a region: it hides a closing body tag, and ends
// at its ">", across lines too.
TEST(LineScanTest, KeepingLinkCaseChangesNoByteButStillFindsTheRegions) {
  TStrings page = FromText("<a HREF=X><a href=Y.HTM\n</BODY> Z>W</Body>V");
  const rewrite::CutPoint cut = rewrite::RewritePage(page, "", FromText("R"), {}, false);
  EXPECT_EQ(page.Text(), "<a HREF=X><a href=Y.HTM\r\n</BODY> Z>W\r\nR\r\n" + Tail());
  EXPECT_EQ(cut.reason, CutReason::kBodyTag);
  EXPECT_EQ(cut.line, 1);
  EXPECT_EQ(cut.column, 12u);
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
