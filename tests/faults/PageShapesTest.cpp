// Pages and paths of unusual shape that must go through the batch command like any other: a
// hard-linked page, an empty page, a page of bare CRs, a 100 MB page without a line break, and
// paths with spaces, Cyrillic bytes or a leading dash.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "CliRun.h"
#include "FaultCase.h"
#include "Harness.h"
#include "TestHelpers.h"

namespace faults {
namespace {

using testing_support::kExpectedTail;

// The safe save replaces the page by a new file, so a page with other names becomes a file of
// its own; the batch command says so, and the other names keep the old text.
TEST(HardLinkedPage, BecomesAFileOfItsOwnAndTheBatchCommandSaysSo) {
  TempDir dir;
  const std::string page = dir / "page.html", other = dir / "other-name.html";
  WriteFile(page, SamplePage("linked"));
  ASSERT_EQ(::link(page.c_str(), other.c_str()), 0);
  ProcessResult r = RunCliProcess({"replace", "--quiet", "--marker", kMarker, page});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find(page + " had 2 hard links"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(page), Rewritten(SamplePage("linked"), ""));
  EXPECT_EQ(ReadFile(other), SamplePage("linked"));
  struct stat st;
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_TRUE(LeftoverTemps(dir.path()).empty());
}

TEST(HardLinkedPage, APageWithOneNameGetsNoWarning) {
  TempDir dir;
  const std::string page = dir / "page.html";
  WriteFile(page, SamplePage("single"));
  ProcessResult r = RunCliProcess({"replace", "--quiet", "--marker", kMarker, page});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

struct Shape {
  const char* name;
  std::string before;
  std::string after;
};

// Pages of odd shape, each saved as the line list rules say.
TEST(PageShapes, EmptyAndBareCarriageReturnPagesAreSavedByTheRules) {
  const Shape shapes[] = {
      {"empty.html", "", ""},
      {"crs.html", "\r\r\r", "\r\n\r\n\r\n"},
      {"cr-then-body.html", "\r\r</BODY>\r", "\r\n\r\n\r\n" + kExpectedTail},
  };
  TempDir dir;
  std::vector<std::string> args = {"replace", "--quiet", "--marker", kMarker};
  for (const Shape& s : shapes) {
    WriteFile(dir / s.name, s.before);
    args.push_back(dir / s.name);
  }
  ProcessResult r = RunCliProcess(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const Shape& s : shapes)
    EXPECT_EQ(ReadFile(dir / s.name), s.after) << s.name;
  EXPECT_TRUE(LeftoverTemps(dir.path()).empty());
}

// A NUL byte means a binary file, which the line-break conversion would destroy: a page named
// by the user fails before anything is written; one found in a folder is passed over.
TEST(PageShapes, APageWithANulByteIsNeverRewritten) {
  const std::string binary("a\0b\r<a href=\0X></body>", 22);
  TempDir dir;
  const std::string page = dir / "site/nul.html";
  WriteFile(page, binary);
  WriteFile(dir / "site/text.html", "<p>x</body>");

  ProcessResult named = RunCliProcess({"replace", "--quiet", "--marker", kMarker, page});
  EXPECT_EQ(named.exit_code, 1);
  EXPECT_EQ(named.err, "quillbrook-cli: Cannot open file " + page +
                           ": not a text page: it holds a NUL byte, so it is not text\n");
  EXPECT_EQ(ReadFile(page), binary);

  ProcessResult walked = RunCliProcess({"replace", "--quiet", "--marker", kMarker, dir / "site"});
  EXPECT_EQ(walked.exit_code, 0) << walked.err;
  EXPECT_EQ(walked.err, "quillbrook-cli: " + page +
                            ": left as it is: it holds a NUL byte, so it is not text\n");
  EXPECT_EQ(ReadFile(page), binary);
  EXPECT_EQ(ReadFile(dir / "site/text.html"), "<p>x\r\n" + kExpectedTail);
  EXPECT_TRUE(LeftoverTemps(dir.path()).empty());
}

// 100 MB on one line: a link region at the start, the closing tag at the very end.
TEST(PageShapes, AHundredMegabytePageWithoutALineBreak) {
  TempDir dir;
  const std::string path = dir / "huge.html";
  const size_t size = 100u << 20;
  std::string page = "<a href=UPPER.HTML>";
  page.reserve(size);
  while (page.size() + 7 < size)
    page += "BODY of text with no break at all, </bo dy> and no marker. ";
  page.resize(size - 7);
  const size_t cut_at = page.size();
  page += "</BODY>";
  WriteFile(path, page);
  ProcessResult r = RunCliProcess({"replace", "--quiet", "--no-fsync", "--marker", kMarker, path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string saved = ReadFile(path);
  const std::string tail = "\r\n" + kExpectedTail;
  ASSERT_EQ(saved.size(), cut_at + tail.size());
  EXPECT_EQ(saved.compare(0, 19, "<a href=upper.html>"), 0);
  EXPECT_EQ(saved.compare(19, cut_at - 19, page, 19, cut_at - 19), 0);
  EXPECT_EQ(saved.substr(cut_at), tail);
  EXPECT_TRUE(LeftoverTemps(dir.path()).empty());
}

// Page names with spaces, UTF-8 and Windows-1251 Cyrillic bytes, and a leading dash: given as
// arguments after "--", through --list, and found under a folder.
TEST(OddPaths, AreRewrittenWhicheverWayTheyAreGiven) {
  const std::string names[] = {
      "with space.html",
      "\xd1\x81\xd1\x82\xd1\x80\xd0\xb0\xd0\xbd\xd0\xb8\xd1\x86\xd0\xb0.html",  // UTF-8
      "\xf1\xf2\xf0\xe0\xed\xe8\xf6\xe0.html",                                  // 1251
      "-dash.html",
  };
  for (const char* how : {"arguments", "list", "folder"}) {
    SCOPED_TRACE(how);
    TempDir dir;
    const std::string folder = dir / "my site \xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::vector<std::string> args = {"replace", "--quiet", "--marker", kMarker};
    ProcessOptions options;
    if (std::string(how) == "folder")
      args.push_back(folder);
    if (std::string(how) == "list")
      args.insert(args.end(), {"--list", "-"});
    if (std::string(how) == "arguments")
      args.push_back("--");
    for (const std::string& n : names) {
      WriteFile(folder + "/" + n, SamplePage(n));
      if (std::string(how) == "arguments")
        args.push_back(folder + "/" + n);
      if (std::string(how) == "list")
        options.input += folder + "/" + n + "\n";
    }
    ProcessResult r = RunCliProcess(args, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const std::string& n : names)
      EXPECT_EQ(ReadFile(folder + "/" + n), Rewritten(SamplePage(n), "")) << n;
  }
}

// A page whose name is nearly as long as a name may be: the temporary file beside it must
// still fit in a name, or the page could be read but never saved.
TEST(OddPaths, ANameNearTheLengthLimit) {
  TempDir dir;
  const long name_max = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(name_max, 16);
  std::string name(static_cast<size_t>(name_max) - 5, 'n');
  name += ".html";
  WriteFile(dir / name, SamplePage("long"));
  ProcessResult r = RunCliProcess({"replace", "--quiet", "--marker", kMarker, dir / name});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / name), Rewritten(SamplePage("long"), ""));
  EXPECT_TRUE(LeftoverTemps(dir.path()).empty());
}

// A relative page name with a leading dash, without "--", is taken for an option: wrong usage,
// and nothing is touched.
TEST(OddPaths, ALeadingDashWithoutSeparatorIsWrongUsage) {
  TempDir dir;
  WriteFile(dir / "-dash.html", SamplePage("dash"));
  WriteFile(dir / "first.html", SamplePage("first"));
  ProcessResult r;
  {
    // Relative names, from inside the folder.
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    r = RunCliProcess({"replace", "--quiet", "--marker", kMarker, "first.html", "-dash.html"});
    std::filesystem::current_path(cwd);
  }
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(ReadFile(dir / "-dash.html"), SamplePage("dash"));
  EXPECT_EQ(ReadFile(dir / "first.html"), SamplePage("first"));
}

}  // namespace
}  // namespace faults
