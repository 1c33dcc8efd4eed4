// `quillbrook-cli lowercase` end to end: renaming the files under a folder, the dry run, a
// clash that stops the batch, and wrong usage.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliRun.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

using Result = testing_support::CliResult;
using testing_support::RunCli;

// A small site with mixed-case names, a page in a subfolder and files that are not pages.
class LowercaseCommandTest : public ::testing::Test {
 protected:
  // Index.HTM, Old.shtml, Sub/Notes.TXT and Sub/Page.HTML have capitals to lose, and so has the
  // folder Sub. tail.txt lies outside Site and is already lowercase, so a run on Site must leave
  // it as it is.
  void SetUp() override {
    for (const char* name : {"Site/Index.HTM", "Site/Sub/Page.HTML", "Site/Sub/Notes.TXT",
                             "Site/Old.shtml", "tail.txt"})
      dir.Write(name, "x");
  }
  // Has no slash at the end, so the tests append "/Sub/..." to it when they build the exact paths
  // they expect in the output.
  std::string site() const { return dir / "Site"; }
  TempDir dir;
};

// The names as the fixture writes them.
const std::vector<std::string> kUnchanged = {"Site",     "Site/Index.HTM",     "Site/Old.shtml",
                                             "Site/Sub", "Site/Sub/Notes.TXT", "Site/Sub/Page.HTML",
                                             "tail.txt"};

TEST_F(LowercaseCommandTest, FilesOnlyRenamesFilesButNotFolders) {
  Result r = RunCli({"lowercase", "--files-only", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  // The comparison depends on order, and capitals sort before small letters. Sub, which keeps its
  // capital, therefore comes before index.htm here, while in kUnchanged it comes after Index.HTM
  // and Old.shtml.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"Site", "Site/Sub", "Site/Sub/notes.txt",
                                                  "Site/Sub/page.html", "Site/index.htm",
                                                  "Site/old.shtml", "tail.txt"}));
}

TEST_F(LowercaseCommandTest, DryRunListsTheRenames) {
  Result r = RunCli({"lowercase", "--dry-run", dir / "Site/Sub"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The whole of standard output is compared, so a line for Sub itself, the folder given on the
  // command line, would fail the test.
  EXPECT_EQ(r.out, site() + "/Sub/Notes.TXT -> " + site() + "/Sub/notes.txt\n" + site() +
                       "/Sub/Page.HTML -> " + site() + "/Sub/page.html\n");
  EXPECT_EQ(dir.List(), kUnchanged);
}

TEST_F(LowercaseCommandTest, RefusesTheWholeBatchOnAClash) {
  // INDEX.htm and Index.HTM both become index.htm. The test needs a file system that tells letter
  // case apart; otherwise this write would replace the fixture's page and there would be no clash.
  dir.Write("Site/INDEX.htm", "another page");
  Result r = RunCli({"lowercase", site()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(site() + "/index.htm <- " + site() + "/INDEX.htm " + site() + "/Index.HTM"),
            std::string::npos)
      << r.err;
  // Page.HTML has no part in the clash, so its old name shows that the refusal covers the whole
  // batch and not just the two files that collide.
  EXPECT_TRUE(std::filesystem::exists(dir / "Site/Sub/Page.HTML"));  // nothing renamed
}

TEST_F(LowercaseCommandTest, WrongUsageExitsTwoAndRenamesNothing) {
  // Both command lines also name the real site folder, so a run that merely ignored the bad option
  // or the missing list file would rename files and fail the listing check below.
  const std::vector<std::vector<std::string>> cases = {
      {"lowercase", "--list", dir / "no-such-list", site()},
      {"lowercase", "--bogus", site()},
  };
  for (const std::vector<std::string>& args : cases) {
    Result r = RunCli(args);
    EXPECT_EQ(r.code, 2) << args[1] << ": " << r.err;
    EXPECT_NE(r.err, "") << args[1];
    EXPECT_EQ(dir.List(), kUnchanged) << args[1];
  }
}

TEST_F(LowercaseCommandTest, EndsWithASummaryThatCountsEachOutcome) {
  // One path for each outcome: Index.HTM is renamed and tail.txt is already lowercase, while the
  // folder Sub and the absent Gone.htm account for the one skipped and the one failed. The failure
  // also makes the exit code 1, in the dry run too.
  const std::string list = site() + "/Index.HTM\n" + (dir / "tail.txt") + "\n" + site() + "/Sub\n" +
                           site() + "/Gone.htm\n";
  // The dry run has to come first: the real run renames Index.HTM, and after it the listed name
  // would no longer be there to count as "to rename".
  for (bool dry_run : {true, false}) {
    std::vector<std::string> args = {"lowercase", "--list", "-"};
    if (dry_run)
      args.push_back("--dry-run");
    Result r = RunCli(args, list);
    EXPECT_EQ(r.code, 1);
    const std::string summary = std::string("4 files: 1 ") + (dry_run ? "to rename" : "renamed") +
                                ", 1 already lowercase, 1 skipped, 1 failed\n";
    // Stops the test when the output is shorter than the summary. The subtraction below is
    // unsigned and would wrap round to a huge offset, at which substr throws.
    ASSERT_GE(r.err.size(), summary.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - summary.size()), summary) << r.err;
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "Site/index.htm"));
  // The list named only Index.HTM for renaming, so Old.shtml and the contents of Sub still have
  // work to be done on them here. The silence is therefore that of a run that renames, not of one
  // with nothing to do.
  EXPECT_EQ(RunCli({"lowercase", "--quiet", site()}).err, "");
}

// A listed path that matches two files regardless of case names both and the real reason,
// not a stale "No such file or directory".
TEST_F(LowercaseCommandTest, AnAmbiguousPathNamesTheFilesAndWhy) {
  dir.Write("Site/INDEX.htm", "another page");
  // The listed spelling iNDEX.HTM equals neither file exactly, so only a match regardless of case
  // can find them, and it finds two.
  Result r = RunCli({"lowercase", "--list", "-"}, site() + "/iNDEX.HTM\n");
  EXPECT_EQ(r.code, 1);
  const std::string said = "quillbrook-cli: " + site() + "/iNDEX.HTM: Cannot open file " +
                           (dir / "site/index.htm") +
                           ": several files match it regardless of case: " + site() +
                           "/INDEX.htm, " + site() + "/Index.HTM: ambiguous letter case\n";
  // Compares only the start of the error output, because other text, such as the summary, may
  // follow the message.
  EXPECT_EQ(r.err.substr(0, said.size()), said) << r.err;
  EXPECT_EQ(r.err.find("No such file"), std::string::npos) << r.err;
}

TEST_F(LowercaseCommandTest, RenamesTheFoldersUnderTheFolderButNotTheFolderItself) {
  // Adds a folder inside a folder, both with capitals, and then a folder whose only file is
  // already lowercase, so that a folder's rename does not depend on a file in it being renamed.
  dir.Write("Site/Sub/Deep/Last.htm", "x");
  dir.Write("Site/Empty/.keep", "");
  Result r = RunCli({"lowercase", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{
                            "Site", "Site/empty", "Site/empty/.keep", "Site/index.htm",
                            "Site/old.shtml", "Site/sub", "Site/sub/deep", "Site/sub/deep/last.htm",
                            "Site/sub/notes.txt", "Site/sub/page.html", "tail.txt"}));
  // The five are Index.HTM, Old.shtml, Notes.TXT, Page.HTML and Last.htm, and .keep is the sixth
  // file. The folders Sub, Deep and Empty are counted apart and do not add to the 6.
  EXPECT_TRUE(
      r.err.ends_with("6 files: 5 renamed, 3 folders renamed, 1 already lowercase, "
                      "0 skipped, 0 failed\n"))
      << r.err;
}

// The files first, each in its folder as it stands; then the folders, deepest first, each named
// as it stands when its turn comes.
TEST_F(LowercaseCommandTest, DryRunListsTheFolderRenamesAfterTheFiles) {
  dir.Write("Site/Sub/Deep/Last.htm", "x");
  Result r = RunCli({"lowercase", "--dry-run", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string s = site();
  EXPECT_EQ(r.out, s + "/Index.HTM -> " + s + "/index.htm\n" + s + "/Old.shtml -> " + s +
                       "/old.shtml\n" + s + "/Sub/Deep/Last.htm -> " + s + "/Sub/Deep/last.htm\n" +
                       s + "/Sub/Notes.TXT -> " + s + "/Sub/notes.txt\n" + s +
                       "/Sub/Page.HTML -> " + s + "/Sub/page.html\n" + s + "/Sub/Deep -> " + s +
                       "/Sub/deep\n" + s + "/Sub -> " + s + "/sub\n");
  // The two extra entries are Sub/Deep and Last.htm. A rename would not alter the count, so the
  // check below looks for an old name as well.
  EXPECT_EQ(dir.List().size(), kUnchanged.size() + 2);
  EXPECT_TRUE(std::filesystem::exists(dir / "Site/Sub/Deep/Last.htm"));
}

struct FolderClash {
  const char* name;
  std::vector<std::string> files;  // made under Site, besides the fixture's
  std::string said;                // the clash line, "S" standing for the site's path
};

// Takes the mixed-case site from the command fixture and adds GetParam for the clash cases, so
// each case starts from a fresh site of its own.
class FolderClashTest : public LowercaseCommandTest,
                        public ::testing::WithParamInterface<FolderClash> {};

TEST_P(FolderClashTest, NothingIsRenamedAndTheClashIsNamed) {
  const FolderClash& c = GetParam();
  for (const std::string& f : c.files)
    dir.Write("Site/" + f, "y");
  // Taken after the case's own files are written, so they are part of what must stay unchanged.
  const std::vector<std::string> before = dir.List();
  Result r = RunCli({"lowercase", site()});
  EXPECT_EQ(r.code, 1);
  std::string said = c.said;
  // Replaces just the "S" and keeps the slash, as site() ends without one. Each search starts
  // again from the beginning, so the loop ends only as long as the site's path followed by a slash
  // contains no "S/" itself.
  for (size_t at; (at = said.find("S/")) != std::string::npos;)
    said.replace(at, 1, site());
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  EXPECT_EQ(dir.List(), before);  // nothing renamed
}

// In the first two cases both names need renaming and appear as sources of the clash. In the
// third, the file sub already has its final name, so Sub is the only source and the message says
// the name is taken.
INSTANTIATE_TEST_SUITE_P(Clashes, FolderClashTest,
                         ::testing::Values(
                             // The folder Sub and the file SUB would both be "sub".
                             FolderClash{"AFolderAndAFile", {"SUB"}, "  S/sub <- S/SUB S/Sub\n"},
                             FolderClash{"TwoFolders", {"SUB/x.htm"}, "  S/sub <- S/SUB S/Sub\n"},
                             FolderClash{
                                 "AFolderAndATakenName",
                                 {"sub"},
                                 "  S/sub <- S/Sub (the name is already taken by another file)\n"}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A folder whose rename is refused part-way: the others are renamed, the references are
// mended to the names as they now stand, and the summary names the folders left.
TEST(LowercaseFolderTest, AFolderRenameRefusedLeavesItsNameAndTheReferencesMatchIt) {
  TempDir dir;
  dir.Write("Site/index.htm",
            "<a href=\"A/B/Page.HTM\">p</a><img src=\"A/Pic.GIF\" alt=\"Pic\">\r\n");
  dir.Write("Site/A/B/Page.HTM", "p");
  dir.Write("Site/A/Pic.GIF", "g");
  // Locking A stops renames of the entries directly in it, Pic.GIF and B. B itself stays writable,
  // so Page.HTM inside it can still become page.htm.
  const std::string locked = dir / "Site/A";
  // Root may rename in a read-only folder: an immutable one stops it, and cannot be renamed
  // itself either.
  const bool root = ::geteuid() == 0;
  if (root) {
    if (std::string why = testing_support::SetImmutable(locked, true); !why.empty())
      GTEST_SKIP() << "cannot make a folder immutable here: " << why;
  } else {
    // Without write permission on A its entries cannot be renamed, but A's own name belongs to
    // Site, which is still writable. So A becomes "a" here, unlike in the immutable case.
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  }
  Result r = RunCli({"lowercase", dir / "Site"});
  testing_support::SetImmutable(locked, false);
  ::chmod(locked.c_str(), 0755);
  EXPECT_EQ(r.code, 1);
  for (const char* refused : {"Site/A/Pic.GIF", "Site/A/B"}) {
    EXPECT_NE(r.err.find("quillbrook-cli: cannot rename " + (dir / refused) + " to "),
              std::string::npos)
        << refused << "\n"
        << r.err;
  }
  const std::string a = root ? "A" : "a";
  // Folders are renamed deepest first, so B is refused while its parent is still called A, and is
  // reported under that path even when A becomes "a" afterwards. Pic.GIF is not in this list,
  // which holds only folders.
  const std::string left = root ? (dir / "Site/A/B") + " " + (dir / "Site/A") : dir / "Site/A/B";
  EXPECT_TRUE(r.err.ends_with("; left with the old name: " + left + "\n")) << r.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"Site", "Site/" + a, "Site/" + a + "/B",
                                                  "Site/" + a + "/B/page.htm",
                                                  "Site/" + a + "/Pic.GIF", "Site/index.htm"}));
  // Each part of a path follows the fate of its own rename: A/B/Page.HTM becomes a/B/page.htm, or
  // A/B/page.htm when A was immutable.
  EXPECT_EQ(ReadFile(dir / "Site/index.htm"), "<a href=\"" + a + "/B/page.htm\">p</a><img src=\"" +
                                                  a + "/Pic.GIF\" alt=\"Pic\">\r\n");
}

// A small site as Windows leaves it: folders and files in mixed case, every kind of reference
// typed in the case of the names.
class LowercaseMendingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("Site/Index.HTM", kPage);
    dir.Write("Site/Images/Photo.GIF", "gif");
    dir.Write("Site/Images/Back.PNG", "png");
    dir.Write("Site/Scripts/Menu.JS", "js");
    dir.Write("Site/Frame.HTM", "<p>frame</p>");
    dir.Write("Site/CSS/Site.CSS", "body { background: url(../Images/Back.PNG) }\n");
    dir.Write("Site/notes/readme.txt", "r");
  }
  // Besides four references to names that will change, the page holds bytes that must survive: alt
  // and title texts that look like file names, the #Top fragment, an outside address, and CRLF
  // line ends.
  static constexpr char kPage[] =
      "<html><head><link rel=\"stylesheet\" href=\"CSS/Site.CSS\">\r\n"
      "<script src=\"Scripts/Menu.JS\"></script></head><body>\r\n"
      "<img src=\"Images/Photo.GIF\" alt=\"A Photo\" title=\"Photo.GIF\">\r\n"
      "<iframe src=\"Frame.HTM#Top\"></iframe>\r\n"
      "<a href=\"notes/README.txt\" class=\"NavBar\">typed wrong before</a>\r\n"
      "<a href=\"https://host/html/Home.html\">out</a></body></html>\r\n";
  static constexpr char kMended[] =
      "<html><head><link rel=\"stylesheet\" href=\"css/site.css\">\r\n"
      "<script src=\"scripts/menu.js\"></script></head><body>\r\n"
      "<img src=\"images/photo.gif\" alt=\"A Photo\" title=\"Photo.GIF\">\r\n"
      "<iframe src=\"frame.htm#Top\"></iframe>\r\n"
      "<a href=\"notes/README.txt\" class=\"NavBar\">typed wrong before</a>\r\n"
      "<a href=\"https://host/html/Home.html\">out</a></body></html>\r\n";
  std::string site() const { return dir / "Site"; }
  TempDir dir;
};

// Only the path bytes of the references to renamed files and folders change; a reference that
// was already wrong in another way (notes/README.txt names readme.txt, which kept its name) is
// left for fix-links.
TEST_F(LowercaseMendingTest, EveryReferenceToARenamedNameIsMendedAndNothingElse) {
  Result r = RunCli({"lowercase", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "Site/index.htm"), kMended);
  // The style sheet is itself renamed along with its folder, and its relative path must be mended
  // too.
  EXPECT_EQ(ReadFile(dir / "Site/css/site.css"), "body { background: url(../images/back.png) }\n");
  // Four references in the page and one in the style sheet make five; readme.txt is the one file
  // already lowercase.
  EXPECT_TRUE(r.err.ends_with("5 references mended, 1 already lowercase, 0 skipped, 0 failed\n"))
      << r.err;
  // The check command still reports the README.txt link, which shows that the mending left it
  // broken rather than quietly correcting it.
  Result check = RunCli({"check", site()});
  EXPECT_NE(check.out.find("notes/README.txt"), std::string::npos) << check.out;
  EXPECT_EQ(check.code, 1);
}

TEST_F(LowercaseMendingTest, NoFixLinksLeavesThePagesAsTheyWere) {
  Result r = RunCli({"lowercase", "--no-fix-links", site()});
  EXPECT_EQ(r.code, 0) << r.err;
  // The page is read under its new name, so the files were renamed and only the mending was left
  // out.
  EXPECT_EQ(ReadFile(dir / "Site/index.htm"), kPage);
  EXPECT_EQ(ReadFile(dir / "Site/css/site.css"), "body { background: url(../Images/Back.PNG) }\n");
  EXPECT_EQ(r.err.find("mended"), std::string::npos) << r.err;
}

// A dry run renames nothing and changes no page, yet shows the edits the run then makes.
TEST_F(LowercaseMendingTest, DryRunShowsTheSameEditsAsTheRun) {
  const std::vector<std::string> before = dir.List();
  Result dry = RunCli({"lowercase", "--dry-run", site()});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(dir.List(), before);
  EXPECT_EQ(ReadFile(dir / "Site/Index.HTM"), kPage);
  const std::string s = site();
  // Each edit is shown under the file's present name, since nothing has been renamed yet, with the
  // number of the line that holds the reference. Each is searched for separately, so their order
  // is not checked.
  for (const std::string& edit :
       {s + "/Index.HTM:1: CSS/Site.CSS -> css/site.css\n",
        s + "/Index.HTM:2: Scripts/Menu.JS -> scripts/menu.js\n",
        s + "/Index.HTM:3: Images/Photo.GIF -> images/photo.gif\n",
        s + "/Index.HTM:4: Frame.HTM#Top -> frame.htm#Top\n",
        s + "/CSS/Site.CSS:1: ../Images/Back.PNG -> ../images/back.png\n"})
    EXPECT_NE(dry.out.find(edit), std::string::npos) << edit << dry.out;
  EXPECT_TRUE(dry.err.ends_with("5 references to mend, 1 already lowercase, 0 skipped, 0 failed\n"))
      << dry.err;
  // Runs on the same site the dry run has just left alone; reaching kMended ties the edits
  // announced above to those really made.
  Result run = RunCli({"lowercase", site()});
  EXPECT_EQ(ReadFile(dir / "Site/index.htm"), kMended);
}

TEST(LowercaseUnicodeTest, UnicodeLowersEveryLetterOfAUtf8Name) {
  for (bool unicode : {false, true}) {
    // A new folder for each pass, so that the pass with --unicode does not start from the name the
    // first pass has already changed.
    TempDir dir;
    dir.Write("Site/\xd0\x9d\xd0\xbe\xd0\xb2\xd0\xbe\xd1\x81\xd1\x82\xd0\xb8.HTM", "n");
    std::vector<std::string> args = {"lowercase", "--quiet", dir / "Site"};
    if (unicode)
      args.push_back("--unicode");
    Result r = RunCli(args);
    EXPECT_EQ(r.code, 0) << r.err;
    // Without the option only the ASCII extension is lowered. With it the first two-byte letter
    // changes as well, from d0 9d to d0 bd, and the remaining bytes of the stem stay the same.
    const std::string name = unicode
                                 ? "\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xbe\xd1\x81\xd1\x82\xd0\xb8.htm"
                                 : "\xd0\x9d\xd0\xbe\xd0\xb2\xd0\xbe\xd1\x81\xd1\x82\xd0\xb8.htm";
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"Site", "Site/" + name})) << unicode;
  }
}

}  // namespace
