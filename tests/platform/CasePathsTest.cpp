// Finding a listed page whatever the letter case of its path, and never guessing between names.
#include "platform/CasePaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "text/Ascii.h"
#include "vcl/core/Classes.h"

namespace {

using testing_support::TempDir;

std::string ResolveError(const std::string& listed, const std::string& lowered) {
  platform::Result<std::string> found = platform::ResolveCaseInsensitive(listed, lowered);
  return found ? "" : vcl::MessageOf(found.error());
}

TEST(ResolveTest, FindsTheListedFileWhateverTheCaseOfItsPath) {
  TempDir dir;
  dir.Write("Site/Dir/Page.Html", "x");
  dir.Write("other/lower.htm", "y");
  const std::string real = dir / "Site/Dir/Page.Html";
  struct Case {
    std::string listed, expected;
  };
  for (const Case& c : std::vector<Case>{
           {real, real},                                        // as listed
           {dir / "other/LOWER.HTM", dir / "other/lower.htm"},  // the lowercased path
           {dir / "SITE/DIR/PAGE.HTML", real},                  // folder by folder
           {dir / "sITe/dir/page.html", real},
       }) {
    std::string lowered = dir.path() + text::LowerCase(c.listed.substr(dir.path().size()));
    EXPECT_EQ(platform::ResolveCaseInsensitive(c.listed, lowered).value(), c.expected) << c.listed;
  }
}

TEST(ResolveTest, RefusesToGuessBetweenNamesThatDifferOnlyInCase) {
  TempDir dir;
  dir.Write("About.html", "1");
  dir.Write("ABOUT.html", "2");
  std::string message = ResolveError(dir / "aBOUT.html", dir / "about.html");
  EXPECT_NE(message.find("Cannot open file " + (dir / "about.html")), std::string::npos);
  EXPECT_NE(message.find(dir / "About.html"), std::string::npos) << message;
  EXPECT_NE(message.find(dir / "ABOUT.html"), std::string::npos) << message;
}

TEST(ResolveTest, NoMatchNamesTheLowercasedPath) {
  TempDir dir;
  EXPECT_EQ(ResolveError(dir / "Missing/X.htm", dir / "missing/x.htm"),
            "Cannot open file " + (dir / "missing/x.htm"));
}

// A run resolves every name of a large folder with one read of it (and one of each folder above
// that needs matching), and still tells apart names that match several entries.
TEST(FolderListingsTest, EachFolderIsReadOnceForAWholeRun) {
  TempDir dir;
  const int kNames = 2000;
  for (int i = 0; i < kNames; ++i)
    dir.Write("Site/Page" + std::to_string(i) + ".HTM", "");
  dir.Write("Site/Twin.htm", "");
  dir.Write("Site/TWIN.htm", "");
  platform::FolderListings listings;
  for (int i = 0; i < kNames; ++i) {
    const std::string listed = dir / ("SITE/PAGE" + std::to_string(i) + ".htm");
    platform::Result<std::string> found =
        platform::ResolveCaseInsensitive(listed, text::LowerCase(listed), &listings);
    ASSERT_TRUE(found) << listed << ": " << vcl::Describe(found.error());
    EXPECT_EQ(found.value(), dir / ("Site/Page" + std::to_string(i) + ".HTM"));
  }
  const std::string twin = dir / "site/twin.htm";
  platform::Result<std::string> ambiguous = platform::ResolveCaseInsensitive(twin, twin, &listings);
  ASSERT_FALSE(ambiguous);
  EXPECT_EQ(ambiguous.error().Reason(), "ambiguous letter case");
  // One read of the temporary folder to find "Site" for "site", and one of Site.
  EXPECT_EQ(listings.reads(), 2);
}

}  // namespace
