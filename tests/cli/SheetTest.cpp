// Style sheets a page links to are files nobody named: they are read from the site root one
// name at a time, and a sheet that is a symbolic link (to root's own sheet elsewhere, say) is
// neither read nor rewritten. The root is never the whole file system unless asked for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliRun.h"
#include "CurrentFolder.h"
#include "TempDir.h"
#include "TestHelpers.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CliResult;
using testing_support::ReadFile;
using testing_support::RunCli;
using testing_support::TempDir;

// Root's own sheet, mode 0600, whose references name secrets.
const std::string kSecretSheet = "body { background: url(Secret-Name.GIF) }\n";

// site/index.htm links to site/evil.css, which is a link to root's sheet outside the site.
struct LinkedSheetSite {
  TempDir dir;
  std::string site = dir / "site";
  std::string page =
      dir.Write("site/index.htm",
                "<link rel=\"stylesheet\" href=\"evil.css\">\n<a href=\"A.htm\">a</a>"
                "</body>\n");
  std::string secret = dir.Write("private/root.css", kSecretSheet);

  LinkedSheetSite() {
    dir.Write("site/a.htm", "a");
    dir.Write("private/secret-name.gif", "gif");
    ::chmod(secret.c_str(), 0600);
    fs::create_symlink(secret, site + "/evil.css");
  }
};

struct SheetCommand {
  const char* name;
  std::vector<std::string> args;
};

TEST(SheetTest, ASheetThatIsALinkIsNeitherReadNorRewritten) {
  const SheetCommand commands[] = {
      {"check", {"check"}},
      {"fix-links", {"fix-links", "--no-fsync"}},
      {"migrate", {"migrate", "--no-fsync", "--keep-names"}},
  };
  for (const SheetCommand& c : commands) {
    SCOPED_TRACE(c.name);
    LinkedSheetSite s;
    std::vector<std::string> args = c.args;
    args.push_back(s.site);

    CliResult r = RunCli(args);

    EXPECT_EQ(r.out.find("Secret-Name"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Secret-Name"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(s.secret), kSecretSheet);
    EXPECT_TRUE(fs::is_symlink(s.site + "/evil.css"));
  }
}

using testing_support::CurrentFolderScope;

// A page named from "/" by a relative path: its references starting with "/" and those that
// climb out of its folder are not taken from the whole file system.
TEST(SheetTest, APageNamedFromTheTopOfTheFileSystemKeepsToItsOwnFolder) {
  TempDir dir;
  const std::string outside = dir.Write("outside.css", "p { background: url(Pic.GIF) }\n");
  dir.Write("pic.gif", "gif");
  const std::string page =
      dir.Write("site/index.htm",
                "<link rel=\"stylesheet\" href=\"../outside.css\">\n<a href=\"A.htm\">a</a>\n");
  dir.Write("site/a.htm", "a");
  CurrentFolderScope at("/");

  CliResult r = RunCli({"fix-links", "--no-fsync", page.substr(1)});

  EXPECT_EQ(ReadFile(outside), "p { background: url(Pic.GIF) }\n");
  EXPECT_EQ(ReadFile(page),
            "<link rel=\"stylesheet\" href=\"../outside.css\">\n<a href=\"a.htm\">a</a>\n");
  CliResult checked = RunCli({"check", page.substr(1)});
  EXPECT_NE(checked.out.find("../outside.css: outside the root"), std::string::npos) << checked.out;
}

}  // namespace
