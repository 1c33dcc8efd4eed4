// What a cut would harm: the element it falls inside, and page content dropped after a closing
// body tag.
#include "rewrite/CutContext.h"

#include <gtest/gtest.h>

#include <string>

#include "vcl/core/Classes.h"

namespace {

using rewrite::CutInside;

struct Case {
  const char* name;
  std::string page;
  std::string marker;
  CutInside inside;
  size_t dropped_after_body;
};

class InspectCutTest : public ::testing::TestWithParam<Case> {};

// The cut comes from the real rewrite of the page, so the offsets are those a run uses.
TEST_P(InspectCutTest, FindsWhatTheCutHarms) {
  const Case& c = GetParam();
  vcl::TStrings page, replacement;
  page.SetText(c.page);
  const rewrite::CutPoint cut = rewrite::RewritePage(page, c.marker, replacement);
  ASSERT_NE(cut.reason, rewrite::CutReason::kNone);
  const rewrite::CutContext context = rewrite::InspectCut(c.page, cut);
  EXPECT_EQ(context.inside, c.inside);
  EXPECT_EQ(context.dropped_after_body, c.dropped_after_body);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InspectCutTest,
    ::testing::Values(
        Case{"Plain", "<p>x</p>\n<!--m-->\n</body>\n</html>\n", "<!--m-->", CutInside::kNothing, 0},
        Case{"ClosedElementsBefore",
             "<script>a<b</script><style>p{}</style><!-- c -->\r\n</BODY>\r\n</HTML>", "<!--m-->",
             CutInside::kNothing, 0},
        Case{"BodyTagInAScriptString",
             "<SCRIPT type=x>\nw('</body>');\n</SCRIPT>\n<p>rest</p>\n</body>\n", "<!--m-->",
             CutInside::kScript, 3 + 9 + 11},
        Case{"MarkerInAStyle", "<style>\np{} /*m*/\n</style>\n</body>", "/*m*/", CutInside::kStyle,
             0},
        Case{"MarkerInAComment", "<!-- old\nm -->\n</body>", "m", CutInside::kComment, 0},
        // "<scripts>" is no script, and a comment's "<script>" opens nothing.
        Case{"NamesThatOnlyLookAlike", "<scripts>\n<!-- <script> -->\n</body>\n", "<!--m-->",
             CutInside::kNothing, 0},
        Case{"WhiteSpaceAndClosingTagsAreNotContent", "x\n</body>  \n\t</HTML>\n\n", "<!--m-->",
             CutInside::kNothing, 0},
        Case{"LoneCarriageReturnsCountAsBreaks", "a\rb\r<script>\r</body>\r", "<!--m-->",
             CutInside::kScript, 0}),
    [](const ::testing::TestParamInfo<Case>& instance) {
      return std::string(instance.param.name);
    });

TEST(CutOffsetTest, CountsEveryKindOfBreak) {
  const std::string page = "ab\r\ncd\ref\ngh";
  EXPECT_EQ(rewrite::CutOffset(page, {rewrite::CutReason::kMarker, 0, 2}), 1u);
  EXPECT_EQ(rewrite::CutOffset(page, {rewrite::CutReason::kMarker, 1, 1}), 4u);
  EXPECT_EQ(rewrite::CutOffset(page, {rewrite::CutReason::kMarker, 2, 2}), 8u);
  EXPECT_EQ(rewrite::CutOffset(page, {rewrite::CutReason::kMarker, 3, 1}), 10u);
}

TEST(InspectCutTest, IsLinearInAPageOfUnclosedOpenings) {
  // Every "<script" unclosed or every "<!--" open: each must be passed once, not searched from
  // again. A quadratic walk takes minutes here; the test's time limit catches it.
  std::string page;
  for (int i = 0; i < 200000; ++i)
    page += "<scrip <!-";
  page += "\n<!--m-->\n";
  vcl::TStrings lines, replacement;
  lines.SetText(page);
  const rewrite::CutPoint cut = rewrite::RewritePage(lines, "<!--m-->", replacement);
  EXPECT_EQ(rewrite::InspectCut(page, cut).inside, CutInside::kNothing);
}

}  // namespace
