// `quillbrook-cli migrate` end to end: the whole move of a site in one run, the same result as
// the commands it stands for, a dry run whose diff and renames give the run's result, and the
// errors that stop it before anything changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "TempDir.h"
#include "TestHelpers.h"
#include "text/Ascii.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::TempDir;
using Result = testing_support::CliResult;

// A site as Windows leaves it: folders and files in mixed case, references typed in other
// cases, backslashes nowhere, LF breaks, and a counter before </body>.
void WriteSite(const TempDir& dir, const std::string& site) {
  dir.Write(site + "/Index.HTM",
            "<html><head><link rel=\"stylesheet\" href=\"css/site.css\">\n"
            "<script src=\"Scripts/Menu.JS\"></script></head><body>\n"
            "<img src=\"images/photo.gif\" alt=\"A Photo\" title=\"Photo.GIF\">\n"
            "<iframe src=\"FRAME.htm#Top\"></iframe>\n"
            "<a href=\"Docs/Guide.HTM\" class=\"NavBar\">Guide</a>\n"
            "<a href=\"https://host/html/Home.html\">out</a>\n"
            "<!--counter--><img src=\"http://counter.example/c.gif\">\n"
            "</body></html>\n");
  dir.Write(site + "/Images/Photo.GIF", "gif");
  dir.Write(site + "/Images/Back.PNG", "png");
  dir.Write(site + "/Scripts/Menu.JS", "js");
  dir.Write(site + "/Frame.HTM", "<p><a href=\"index.htm\">home</a></p>\n<!--counter-->x\n");
  dir.Write(site + "/CSS/Site.CSS", "body { background: url(../IMAGES/back.png) }\n");
  dir.Write(site + "/Docs/Guide.HTM", "<a href=\"../Index.HTM\">up</a>\n</body>\n");
}

// Every file under `folder`, relative, with its bytes (CR bytes left out when `no_cr`).
std::vector<std::string> Tree(const std::string& folder, bool no_cr = false) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    std::string line = e.path().string().substr(folder.size());
    if (e.is_regular_file()) {
      std::string bytes = ReadFile(e.path().string());
      if (no_cr)
        std::erase(bytes, '\r');
      line += ": " + bytes;
    }
    files.push_back(line);
  }
  std::sort(files.begin(), files.end());
  return files;
}

class MigrateCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSite(dir, "Site");
    dir.Write("footer.html", "<p>new footer</p>");
  }
  std::string site() const { return dir / "Site"; }
  std::vector<std::string> Args(std::vector<std::string> more) const {
    std::vector<std::string> args = {"migrate", "--marker", "<!--counter-->", "--with",
                                     dir / "footer.html"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  TempDir dir;
};

// Only the path bytes of local references change: the title, the alt text, the class and the
// external URL keep their case. The check at the end finds nothing wrong.
TEST_F(MigrateCommandTest, MovesTheWholeSiteAndChecksIt) {
  Result r = RunCli(Args({site()}));
  EXPECT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_EQ(r.out, "");  // the check found nothing
  const std::string page = ReadFile(dir / "Site/index.htm");
  for (const char* kept :
       {"<link rel=\"stylesheet\" href=\"css/site.css\">\r\n",
        "<script src=\"scripts/menu.js\"></script></head><body>\r\n",
        "<img src=\"images/photo.gif\" alt=\"A Photo\" title=\"Photo.GIF\">\r\n",
        "<iframe src=\"frame.htm#Top\"></iframe>\r\n",
        "<a href=\"docs/guide.htm\" class=\"NavBar\">Guide</a>\r\n",
        "<a href=\"https://host/html/Home.html\">out</a>\r\n", "<p>new footer</p>\r\n"})
    EXPECT_NE(page.find(kept), std::string::npos) << kept << "\n" << page;
  EXPECT_EQ(page.find("counter"), std::string::npos) << page;
  EXPECT_EQ(ReadFile(dir / "Site/css/site.css"), "body { background: url(../images/back.png) }\n");
  EXPECT_EQ(ReadFile(dir / "Site/docs/guide.htm").substr(0, 29), "<a href=\"../index.htm\">up</a>");
  EXPECT_NE(r.err.find("migrate: 2 cut at the marker, 1 at the closing body tag, 0 with no "
                       "tail found; 7 files: 7 renamed, 4 folders renamed, 5 references mended"),
            std::string::npos)
      << r.err;
}

// The same bytes and names as replace --keep-link-case, then lowercase, then fix-links.
TEST_F(MigrateCommandTest, GivesWhatTheCommandsItStandsForGive) {
  WriteSite(dir, "Steps");
  const std::string steps = dir / "Steps";
  ASSERT_EQ(RunCli({"replace", "--quiet", "--keep-link-case", "--marker", "<!--counter-->",
                    "--with", dir / "footer.html", steps})
                .code,
            0);
  ASSERT_EQ(RunCli({"lowercase", "--quiet", steps}).code, 0);
  ASSERT_EQ(RunCli({"fix-links", "--quiet", steps}).code, 0);
  Result r = RunCli(Args({"--quiet", site()}));
  EXPECT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_EQ(Tree(site()), Tree(steps));
}

// The dry run changes nothing; its diff, applied with patch to a copy, and its renames, made
// in order, give the run's result (but for the CR LF breaks the tails bring).
TEST_F(MigrateCommandTest, TheDryRunsDiffAndRenamesGiveTheRunsResult) {
  if (std::system("patch --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "patch is not installed";
  const std::vector<std::string> before = Tree(site());
  Result dry = RunCli(Args({"--dry-run", "--diff", site()}));
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(Tree(site()), before);

  fs::copy(site(), dir / "Copy", fs::copy_options::recursive);
  std::string diff;
  std::vector<std::pair<std::string, std::string>> renames;
  std::istringstream lines(dry.out);
  bool renames_started = false;
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find(" -> ");
    if (arrow != std::string::npos && line.starts_with(site() + "/") &&
        line.substr(arrow + 4).starts_with(site() + "/")) {
      renames.emplace_back(line.substr(site().size(), arrow - site().size()),
                           line.substr(arrow + 4 + site().size()));
      renames_started = true;
      continue;
    }
    EXPECT_FALSE(renames_started) << "the renames come after the diff: " << line;
    diff += line + "\n";
  }
  EXPECT_EQ(renames.size(), 11u) << dry.out;
  dir.Write("d.patch", diff);
  const std::string folder = site() + "/";
  const long strip = std::count(folder.begin(), folder.end(), '/');
  const std::string command = "patch -s -d '" + (dir / "Copy") + "' -p" + std::to_string(strip) +
                              " -i '" + (dir / "d.patch") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << dry.out;
  for (const auto& [from, to] : renames)
    fs::rename(dir / "Copy" + from, dir / "Copy" + to);

  Result run = RunCli(Args({site()}));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Tree(dir / "Copy"), Tree(site(), true));
}

TEST_F(MigrateCommandTest, KeepNamesMendsTheReferencesToTheNamesAsTheyAre) {
  Result r = RunCli(Args({"--keep-names", site()}));
  EXPECT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_TRUE(fs::exists(dir / "Site/Images/Photo.GIF"));
  const std::string page = ReadFile(dir / "Site/Index.HTM");
  EXPECT_NE(page.find("<img src=\"Images/Photo.GIF\" alt=\"A Photo\" title=\"Photo.GIF\">"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<iframe src=\"Frame.HTM#Top\">"), std::string::npos) << page;
}

// The backups keep the pages as they were, old references and all; the check leaves them out.
TEST_F(MigrateCommandTest, KeepsBackupsThatTheCheckLeavesOut) {
  const std::string page = ReadFile(dir / "Site/Index.HTM");
  Result r = RunCli(Args({"--backup=simple", site()}));
  EXPECT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_EQ(ReadFile(dir / "Site/index.htm~"), page);
  EXPECT_EQ(r.out, "");
}

// An image saved as .htm found by the walk is no page: renamed, but its bytes left as they are.
TEST_F(MigrateCommandTest, PassesOverAFoundPageThatIsNotText) {
  const std::string image("GIF89a\0\x01<p>Images/Photo.GIF</p></body>\n", 39);
  dir.Write("Site/Picture.htm", image);
  Result r = RunCli(Args({site()}));
  EXPECT_EQ(r.code, 0) << r.err << r.out;
  EXPECT_EQ(ReadFile(dir / "Site/picture.htm"), image);
  EXPECT_NE(r.err.find(site() + "/picture.htm: left as it is: "), std::string::npos) << r.err;
}

// A page that does not read byte for byte: a UTF-16 one found by the walk is passed over as
// replace passes it over; an ISO-2022-JP one gets its tail, unless a reference of it would be
// mended, which would mean writing it anew: then it fails, left as it was.
TEST_F(MigrateCommandTest, PagesThatDoNotReadByteForByteKeepTheirBytesOrOnlyGetATail) {
  struct Case {
    const char* name;
    std::string bytes;
    int code;
    std::string said;   // on standard error, after the page's path
    bool tail_changed;  // the page now ends with the new footer
  };
  const std::string jis = "<meta charset=iso-2022-jp><p title=\"\x1b$B%\"\x1b(B\">";
  for (const Case& c : {
           Case{"Wide.htm", std::string("\xFF\xFE<\0p\0>\0", 8), 0,
                ": left as it is: it is UTF-16 text (it starts with a byte-order mark)", false},
           Case{"Jis.htm", jis + "<a href=\"docs/guide.htm\">x</a>\n<!--counter-->old\n", 0, "",
                true},
           Case{"Mixed.htm", jis + "<a href=\"DOCS/GUIDE.HTM\">x</a>\n<!--counter-->old\n", 1,
                ": not mended: 1 reference to mend in its letter case, but it is iso-2022-jp text",
                false},
       }) {
    TempDir fresh;
    WriteSite(fresh, "Site");
    fresh.Write("footer.html", "<p>new footer</p>");
    fresh.Write(std::string("Site/") + c.name, c.bytes);
    const std::string page = fresh / ("Site/" + text::LowerCase(c.name));
    Result r = RunCli({"migrate", "--no-journal", "--marker", "<!--counter-->", "--with",
                       fresh / "footer.html", fresh / "Site"});
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
    if (!c.said.empty()) {
      EXPECT_NE(r.err.find(page + c.said), std::string::npos) << r.err;
    }
    const std::string now = ReadFile(page);
    EXPECT_EQ(now != c.bytes, c.tail_changed) << c.name;
    if (c.tail_changed) {
      EXPECT_NE(now.find("<p>new footer</p>"), std::string::npos) << c.name;
    }
  }
}

// Errors found before anything changes: nothing is renamed and no page is written.
TEST_F(MigrateCommandTest, StopsBeforeChangingAnythingOnAClashOrWrongUsage) {
  dir.Write("Site/IMAGES", "a file that takes the folder's new name");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string said;
  };
  const std::vector<Case> cases = {
      {Args({site()}), 1,
       "  " + site() + "/images <- " + site() + "/IMAGES " + site() + "/Images\n"},
      {Args({"--encoding", "klingon", site()}), 2, "unknown encoding \"klingon\""},
      {Args({"--diff", site()}), 2, "--diff"},
      {{"migrate", "--marker", "a\nb", site()}, 2, "the marker holds a line break"},
      {{"migrate"}, 2, "migrate needs a PATH or --list FILE"},
  };
  const std::vector<std::string> before = Tree(site());
  for (const Case& c : cases) {
    Result r = RunCli(c.args);
    EXPECT_EQ(r.code, c.code) << c.said << "\n" << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(Tree(site()), before) << c.said;
  }
}

}  // namespace
