// Every saved input of the fuzz targets, seeds and past findings alike, goes through the same
// checks as in the fuzzers, so a fault once found stays fixed in every build, sanitizers too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "TempDir.h"
#include "checks/FuzzChecks.h"
#include "checks/JournalChecks.h"
#include "checks/ReferenceScan.h"
#include "rewrite/LineScan.h"
#include "vcl/core/Classes.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> CorpusFiles(const std::string& target) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(QB_CORPUS_DIR) / target)) {
    if (e.is_regular_file())
      files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const uint8_t* Data(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(FuzzCorpus, LineListInputsKeepTheirProperties) {
  testing_support::TempDir dir;
  const std::vector<fs::path> files = CorpusFiles("lines");
  ASSERT_FALSE(files.empty());
  for (const fs::path& f : files) {
    const std::string input = Bytes(f);
    EXPECT_EQ(fuzzchecks::CheckLineList(Data(input), input.size(), dir / "page.html"), "")
        << f.filename();
  }
}

TEST(FuzzCorpus, RewriteInputsKeepTheirProperties) {
  for (const char* target : {"rewrite", "scan_diff"}) {
    const std::vector<fs::path> files = CorpusFiles(target);
    ASSERT_FALSE(files.empty()) << target;
    for (const fs::path& f : files) {
      const std::string input = Bytes(f);
      EXPECT_EQ(fuzzchecks::CheckRewrite(Data(input), input.size()), "") << f;
      EXPECT_EQ(fuzzchecks::CheckAgainstReference(Data(input), input.size()), "") << f;
    }
  }
}

TEST(FuzzCorpus, JournalLinesKeepTheirProperties) {
  const std::vector<fs::path> files = CorpusFiles("journal");
  ASSERT_FALSE(files.empty());
  for (const fs::path& f : files) {
    const std::string input = Bytes(f);
    EXPECT_EQ(fuzzchecks::CheckJournalLine(Data(input), input.size()), "") << f.filename();
  }
}

// The reference is only worth comparing against if it gets the documented example right.
TEST(ReferenceScan, RewritesTheWorkedExample) {
  reference::Cut cut;
  const std::string page =
      "<html><body>\r\n<a href=Index.HTM>Home</a>\r\n<!--begin counter-->\r\nold counter\r\n"
      "</body></html>\r\n";
  const std::string out =
      reference::RewritePage(page, "<!--begin counter-->", "NEW1\r\nNEW2", "<!--credit-->", &cut);
  EXPECT_EQ(out,
            "<html><body>\r\n<a href=index.htm>Home</a>\r\n\r\nNEW1\r\nNEW2\r\n<!--credit-->\r\n"
            "</body>\r\n</html>\r\n");
  EXPECT_EQ(cut.line, 2);
  EXPECT_EQ(cut.column, 1u);
  EXPECT_TRUE(cut.by_marker);
}

// Appending an empty line to a text without a final break only adds the break: the text
// then ends with CR LF, and an empty last line after a final break is no line. The list once
// counted it, and a later append then returned a line with a break inside.
TEST(LineListRegression, EmptyLineAppendedAfterUnterminatedText) {
  vcl::TStrings list;
  list.SetText("f");
  list.Add("");
  EXPECT_EQ(list.Text(), "f\r\n");
  EXPECT_EQ(list.Count(), 1);
  list.Add("x");
  EXPECT_EQ(list.Text(), "f\r\nx\r\n");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(1), "x");
}

}  // namespace
