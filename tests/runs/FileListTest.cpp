// The site root a run takes when none is given: the current folder when the pages are named
// from the top of their site, else the deepest folder holding them, and never the whole file
// system.
#include "runs/FileList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CurrentFolder.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

using testing_support::CurrentFolderScope;

// "$" in a path stands for the test's folder.
struct RootCase {
  const char* name;
  const char* here;                 // the current folder
  std::vector<std::string> paths;   // as named
  std::vector<std::string> listed;  // as list lines
  const char* root;
};

TEST(FileListTest, TheDefaultRootIsTheSiteOfThePagesNeverTheTop) {
  TempDir dir;
  dir.Write("site/index.htm", "i");
  dir.Write("site/docs/a.htm", "a");
  dir.Write("other/b.htm", "b");
  const std::string top_relative = dir.path().substr(1);  // the test's folder, named from "/"
  const RootCase cases[] = {
      {"pages named from the top of their site",
       "$/site",
       {"docs/a.htm", "index.htm"},
       {},
       "$/site"},
      {"a folder below the current one", "$", {"site"}, {}, "$/site"},
      {"list lines in one folder, named from elsewhere",
       "$/other",
       {},
       {"$/site/docs/a.htm"},
       "$/site/docs"},
      {"pages in two folders of one site, named from elsewhere",
       "$/other",
       {"../site/docs/a.htm", "$/site/index.htm"},
       {},
       "$/site"},
      {"named from the top of the file system", "/", {"@/site/docs/a.htm"}, {}, "$/site/docs"},
      {"pages in unrelated trees", "$", {"/etc/hostname", "site/index.htm"}, {}, "/etc"},
  };
  auto spelled = [&](std::string p) {
    if (p.starts_with('$'))
      p.replace(0, 1, dir.path());
    else if (p.starts_with('@'))
      p.replace(0, 1, top_relative);
    return p;
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.name);
    runs::FileList files;
    std::vector<std::string> paths;
    for (const std::string& p : c.paths)
      paths.push_back(spelled(p));
    for (const std::string& p : c.listed)
      files.listed.push_back(spelled(p));
    CurrentFolderScope at(spelled(c.here));

    EXPECT_EQ(runs::DefaultSiteRoot(paths, files), spelled(c.root));
  }
}

}  // namespace
