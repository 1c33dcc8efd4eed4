// The tail step on a table of pages: it gives what the replace run writes for the same page with
// and without --keep-link-case, byte for byte, with the same refusals, and the same tally either
// way.
#include "rewrite/TailStep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "rewrite/ReplaceRun.h"
#include "vcl/core/Classes.h"

namespace {

using testing_support::TempDir;

constexpr char kMarker[] = "<!--m-->";
constexpr char kCredit[] = "<!--changed by Quillbrook URL: https://quillbrook.example.org/-->";

struct PageCase {
  const char* name;
  std::string bytes;
};

std::vector<PageCase> Pages() {
  return {
      {"marker, LF", "<html>\n<A HREF=\"Page.HTM\">next</A>\n<p>x</p><!--m-->old counter\n"},
      {"marker, CR LF", "<html>\r\n<IMG SRC=Pic.GIF>\r\n<!--m-->old\r\n</body></html>\r\n"},
      {"closing body tag", "<p>A</p>\n<a href=B.HTM>b</a>\n</BODY>\n</html>\n"},
      {"no tail", "<p>nothing to cut</p>\n<a href=C.Htm>c</a>"},
      {"empty", ""},
      {"marker in another case", "<a href=D.HTM>d</a>\n<!--M-->\n</body>\n"},
      {"credit above the cut", std::string("<p>y</p>\r\n") + kCredit +
                                   "\r\n</body>\r\n</html>\r\n<a href=E.HTM>e</a><!--m-->count\n"},
      {"credit below the cut", std::string("<p>z</p>\n<!--m-->") + kCredit + "\n</body>\n"},
  };
}

vcl::TStrings Replacement() {
  vcl::TStrings lines;
  lines.SetText("<p>new tail</p>\n<A HREF=Home.HTM>home</A>\n");
  return lines;
}

// What one step made of a page.
struct Applied {
  bool saved = false;
  std::string bytes, why;
  size_t paired_lines = 0;
};

template <typename Step>
Applied ApplyTo(Step& step, const std::string& page) {
  Applied a;
  a.bytes = page;
  a.saved = step.Apply(a.bytes, a.paired_lines, a.why);
  return a;
}

// The replace run, rewriting in memory, with the batch command's refusal of a page with a tail
// of ours above the cut unless forced.
class OnePageRun : public rewrite::RunObserver {
 public:
  explicit OnePageRun(bool force) : force_(force) {}
  bool WantsOriginal() const override { return true; }
  void PageRewritten(const rewrite::PageReport&, std::string_view,
                     const text::Lines& page) override {
    got.bytes = page.Text();
  }
  std::string Refuses(const rewrite::PageReport& r, const text::Lines& page) override {
    if (force_ || !rewrite::KeptPartHasCredit(page, r.cut))
      return {};
    return rewrite::kCreditAboveCut;
  }
  void PageSkipped(const rewrite::PageReport&, std::string_view why) override { got.why = why; }
  void PageFinished(const rewrite::PageReport&) override { got.saved = true; }

  Applied got;

 private:
  bool force_;
};

Applied ReplaceRunOn(const std::string& path, const std::string& page, bool force,
                     bool keep_link_case) {
  OnePageRun run(force);
  vcl::TStrings list, view;
  const vcl::TStrings replacement = Replacement();
  list.Add(path);
  rewrite::RunOptions options;
  options.save = false;
  options.keep_link_case = keep_link_case;
  const platform::Status done =
      rewrite::ReplaceRun({kMarker, list, view, replacement}, run, options);
  EXPECT_TRUE(done.ok()) << vcl::Describe(done.error());
  if (!run.got.saved)
    run.got.bytes = page;  // a page refused is left as it was
  return run.got;
}

TEST(TailStepTest, GivesWhatTheReplaceRunGives) {
  TempDir dir;
  for (const bool force : {false, true}) {
    rewrite::TailStep keeping_case(kMarker, Replacement(), force, /*lower_links=*/false);
    rewrite::TailStep lowering(kMarker, Replacement(), force, /*lower_links=*/true);
    for (const PageCase& c : Pages()) {
      SCOPED_TRACE(std::string(c.name) + (force ? ", forced" : ""));
      const Applied kept = ApplyTo(keeping_case, c.bytes);
      const std::string path = dir.Write("page.htm", c.bytes);
      const Applied run_kept = ReplaceRunOn(path, c.bytes, force, /*keep_link_case=*/true);
      EXPECT_EQ(run_kept.saved, kept.saved);
      EXPECT_EQ(run_kept.bytes, kept.bytes);
      EXPECT_EQ(run_kept.why, kept.why);

      const Applied lowered = ApplyTo(lowering, c.bytes);
      const Applied run_lowered = ReplaceRunOn(path, c.bytes, force, /*keep_link_case=*/false);
      EXPECT_EQ(lowered.saved, run_lowered.saved);
      EXPECT_EQ(lowered.bytes, run_lowered.bytes);
      EXPECT_EQ(lowered.why, run_lowered.why);
    }
    EXPECT_EQ(lowering.cuts().Said(), keeping_case.cuts().Said());
  }
}

// The table holds a page of every outcome, so that the comparison above covers each.
TEST(TailStepTest, TheTableCoversEveryCutAndTheRefusal) {
  rewrite::TailStep step(kMarker, Replacement(), /*force=*/false, /*lower_links=*/true);
  int refused = 0;
  for (const PageCase& c : Pages())
    refused += ApplyTo(step, c.bytes).saved ? 0 : 1;
  EXPECT_EQ(refused, 1);
  EXPECT_GT(step.cuts().at_marker, 0);
  EXPECT_GT(step.cuts().at_body_tag, 0);
  EXPECT_GT(step.cuts().no_tail, 0);
}

// Links keep their letter case only when asked; the tail is the same either way.
TEST(TailStepTest, LowercasesLinksOnlyWhenAsked) {
  const std::string page = "<a href=\"Page.HTM\">Next</a>\n<!--m-->old\n";
  rewrite::TailStep keeping(kMarker, Replacement(), false, false);
  rewrite::TailStep lowering(kMarker, Replacement(), false, true);
  const Applied kept = ApplyTo(keeping, page), lowered = ApplyTo(lowering, page);
  EXPECT_EQ(kept.bytes.substr(0, 27), "<a href=\"Page.HTM\">Next</a>");
  EXPECT_EQ(lowered.bytes.substr(0, 27), "<a href=\"page.htm\">Next</a>");
  EXPECT_EQ(kept.bytes.substr(27), lowered.bytes.substr(27));
  EXPECT_NE(kept.bytes.find(kCredit), std::string::npos);
}

}  // namespace
