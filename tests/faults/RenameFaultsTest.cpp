// Faults of the file-name lowercasing: the window's loop passes over every failure in silence
// and goes on; the batch command checks the whole batch first, refuses to start on a clash,
// and names every rename that fails with the system's reason.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "CliRun.h"
#include "Harness.h"
#include "TestHelpers.h"
#include "rename/FileNames.h"

namespace faults {
namespace {

struct Clash {
  const char* name;
  std::vector<std::string> files;   // made in the folder, each holding its own name
  std::vector<std::string> listed;  // the batch, besides "Other.HTML"
  std::string conflict;             // the line the batch command prints for the clash
};

class RenameClashTest : public ::testing::TestWithParam<Clash> {
 protected:
  void SetUp() override {
    for (const std::string& f : GetParam().files)
      WriteFile(dir_ / f, f);
    WriteFile(dir_ / "Other.HTML", "Other.HTML");
    for (const std::string& f : GetParam().listed)
      listed_.push_back(dir_ / f);
    listed_.push_back(dir_ / "Other.HTML");
  }
  // Every file made is still there under its own name, holding its own name.
  void ExpectUntouched() {
    for (const std::string& f : GetParam().files)
      EXPECT_EQ(ReadFile(dir_ / f), f);
  }
  TempDir dir_;
  std::vector<std::string> listed_;
};

void PrintTo(const Clash& c, std::ostream* os) {
  *os << c.name;
}

// The window's loop renames what it can; a rename onto a taken name fails, so every file
// keeps its bytes under one name or another.
TEST_P(RenameClashTest, WindowLoopOverwritesNothingAndGoesOn) {
  (void)renames::LowercaseFileNames(listed_);
  std::vector<std::string> contents;
  for (const std::string& name : Entries(dir_.path()))
    contents.push_back(ReadFile(dir_ / name));
  std::vector<std::string> made = GetParam().files;
  made.push_back("Other.HTML");
  std::sort(made.begin(), made.end());
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, made);
  EXPECT_EQ(ReadFile(dir_ / "other.html"), "Other.HTML") << "the loop goes on after a failure";
  EXPECT_TRUE(LeftoverTemps(dir_.path()).empty());
}

TEST_P(RenameClashTest, BatchCommandRefusesAndListsTheClash) {
  std::vector<std::string> args = {"lowercase", "--quiet"};
  args.insert(args.end(), listed_.begin(), listed_.end());
  ProcessResult r = RunCliProcess(args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("nothing was renamed"), std::string::npos) << r.err;
  std::string line = GetParam().conflict;
  for (size_t at; (at = line.find("DIR/")) != std::string::npos;)
    line.replace(at, 3, dir_.path());
  EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
  ExpectUntouched();
  EXPECT_EQ(ReadFile(dir_ / "Other.HTML"), "Other.HTML") << "nothing is renamed on a clash";
}

INSTANTIATE_TEST_SUITE_P(
    Clashes, RenameClashTest,
    ::testing::Values(
        Clash{"TargetExists",
              {"About.html", "about.html"},
              {"About.html"},
              "  DIR/about.html <- DIR/About.html (the name is already taken by another file)"},
        Clash{"TwoNamesAlike",
              {"ABOUT.html", "About.html"},
              {"ABOUT.html", "About.html"},
              "  DIR/about.html <- DIR/ABOUT.html DIR/About.html\n"},
        Clash{"TwoNamesAlikeAndTheTargetExists",
              {"ABOUT.html", "About.html", "about.html"},
              {"about.html", "About.html", "ABOUT.html"},
              "  DIR/about.html <- DIR/ABOUT.html DIR/About.html (the name is already taken"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A rename the file system refuses: the window passes over it, the batch command says why;
// both go on with the next file.
struct RefusedRename {
  const char* name;
  int reason;
  bool as_nobody;
  // Makes `folder`/Page.HTML impossible to rename. Returns "" or why that cannot be done here.
  std::string (*refuse)(const std::string& folder);
  void (*undo)(const std::string& folder);
};

std::string ReadOnlyFolder(const std::string& folder) {
  if (::geteuid() == 0) {
    if (::chown(folder.c_str(), kNobody, kNogroup) != 0 ||
        ::chown((folder + "/Page.HTML").c_str(), kNobody, kNogroup) != 0)
      return std::string("cannot give the folder to nobody: ") + std::strerror(errno);
  }
  ::chmod(folder.c_str(), 0555);
  return {};
}

std::string ImmutableFile(const std::string& folder) {
  if (std::string why = SetImmutable(folder + "/Page.HTML", true); !why.empty())
    return "the immutable attribute cannot be set here: " + why;
  return {};
}

void PrintTo(const RefusedRename& c, std::ostream* os) {
  *os << c.name;
}

class RefusedRenameTest : public ::testing::TestWithParam<RefusedRename> {
 protected:
  // Runs `act` in a child after making the fault; records the names in both folders.
  Record Run(const std::function<void(Record&)>& act) {
    const RefusedRename& c = GetParam();
    WriteFile(dir_ / "locked/Page.HTML", "page");
    WriteFile(dir_ / "open/Next.HTML", "next");
    if (::geteuid() == 0) {
      ::chmod(dir_.path().c_str(), 0755);
      ::chown((dir_ / "open").c_str(), kNobody, kNogroup);
      ::chown((dir_ / "open/Next.HTML").c_str(), kNobody, kNogroup);
    }
    ChildOutcome outcome = RunInChild(Isolation::kNone, [&]() {
      Record r;
      std::string why = c.refuse(dir_ / "locked");
      if (why.empty() && c.as_nobody)
        why = NobodyCannotReach(dir_ / "open", W_OK | X_OK);
      if (why.empty())
        act(r);
      else
        r["skip"] = why;
      r["locked"] = JoinLines(Entries(dir_ / "locked"));
      r["open"] = JoinLines(Entries(dir_ / "open"));
      if (c.undo)
        c.undo(dir_ / "locked");
      return r;
    });
    if (outcome.skipped)
      skip_reason_ = outcome.skip_reason;
    return outcome.record;
  }
  // Nobody must reach the files wherever the test program's own temporary folder lies.
  TempDir dir_{GetParam().as_nobody ? TempDir::Reach::kOthers : TempDir::Reach::kOwner};
  std::string skip_reason_;
};

TEST_P(RefusedRenameTest, WindowLoopIsSilentAndGoesOn) {
  const std::string locked = dir_ / "locked/Page.HTML", next = dir_ / "open/Next.HTML";
  Record r = Run([&](Record&) {
    ActingAsNobody who(GetParam().as_nobody);
    (void)renames::LowercaseFileNames(std::vector<std::string>{locked, next});
  });
  if (!skip_reason_.empty())
    GTEST_SKIP() << skip_reason_;
  EXPECT_EQ(r["locked"], "Page.HTML");
  EXPECT_EQ(r["open"], "next.html");
}

TEST_P(RefusedRenameTest, BatchCommandNamesTheFileAndTheReasonAndGoesOn) {
  const std::string locked = dir_ / "locked/Page.HTML", next = dir_ / "open/Next.HTML";
  Record r = Run([&](Record& rec) {
    ProcessOptions options;
    options.as_nobody = GetParam().as_nobody;
    ProcessResult result = RunCliProcess({"lowercase", "--quiet", locked, next}, options);
    if (!result.not_run.empty())
      rec["skip"] = result.not_run;
    rec["exit"] = std::to_string(result.exit_code);
    rec["err"] = result.err;
  });
  if (!skip_reason_.empty())
    GTEST_SKIP() << skip_reason_;
  EXPECT_EQ(r["exit"], "1");
  EXPECT_NE(r["err"].find("cannot rename " + locked + " to " + (dir_ / "locked/page.html") + ": " +
                          std::strerror(GetParam().reason)),
            std::string::npos)
      << r["err"];
  EXPECT_EQ(r["locked"], "Page.HTML");
  EXPECT_EQ(r["open"], "next.html");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedRenameTest,
    ::testing::Values(RefusedRename{"ReadOnlyFolder", EACCES, true, ReadOnlyFolder, nullptr},
                      RefusedRename{"ImmutableFile", EPERM, false, ImmutableFile,
                                    [](const std::string& folder) {
                                      SetImmutable(folder + "/Page.HTML", false);
                                    }}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A link to a renamed file that cannot be replaced: the file is renamed, the link keeps its
// text and owner, the error names the link and the reason, and no replacement link is left.
struct RefusedRelink {
  const char* name;
  int reason;
  bool needs_root;  // to give the link and the folder to different users
  // Makes `folder`/Link.htm impossible to replace for the user the run acts as.
  void (*refuse)(const std::string& folder);
};

void PrintTo(const RefusedRelink& c, std::ostream* os) {
  *os << c.name;
}

uid_t LinkOwner(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

class RefusedRelinkTest : public ::testing::TestWithParam<RefusedRelink> {
 protected:
  void TearDown() override { ::chmod((dir_ / "links").c_str(), 0755); }
  TempDir dir_{TempDir::Reach::kOthers};
};

TEST_P(RefusedRelinkTest, TheLinkStaysAsItWasAndNothingIsLeftBehind) {
  const RefusedRelink& c = GetParam();
  const bool root = ::geteuid() == 0;
  if (c.needs_root && !root)
    GTEST_SKIP() << "only root can give the link and its folder to different users";
  WriteFile(dir_ / "open/Index.HTML", "page");
  ::mkdir((dir_ / "links").c_str(), 0755);
  const std::string link = dir_ / "links/Link.htm";
  ASSERT_EQ(::symlink("../open/Index.HTML", link.c_str()), 0);
  if (root) {
    for (const char* name : {"open", "open/Index.HTML", "links"})
      ASSERT_EQ(::chown((dir_ / name).c_str(), kNobody, kNogroup), 0) << name;
  }
  c.refuse(dir_ / "links");
  if (std::string why = NobodyCannotReach(dir_ / "open", W_OK | X_OK); !why.empty())
    GTEST_SKIP() << why;
  const uid_t owner = LinkOwner(link);
  ProcessOptions options;
  options.as_nobody = true;  // as this user when not root
  ProcessResult r = RunCliProcess({"lowercase", "--quiet", dir_ / "open", dir_ / "links"}, options);
  if (!r.not_run.empty())
    GTEST_SKIP() << r.not_run;
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("cannot re-point the link " + link +
                       " at ../open/index.html: " + std::strerror(c.reason)),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(dir_ / "open/index.html"), "page");
  std::error_code ec;
  EXPECT_EQ(std::filesystem::read_symlink(link, ec).string(), "../open/Index.HTML");
  EXPECT_EQ(LinkOwner(link), owner);
  EXPECT_EQ(LeftoverTemps(dir_.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedRelinkTest,
    ::testing::Values(
        // The new link cannot even be made.
        RefusedRelink{"ReadOnlyFolder", EACCES, false,
                      [](const std::string& folder) {
                        if (::geteuid() == 0)
                          ::lchown((folder + "/Link.htm").c_str(), kNobody, kNogroup);
                        ::chmod(folder.c_str(), 0555);
                      }},
        // The new link is made, but cannot be given the old one's owner: it must go again.
        RefusedRelink{
            "LinkOfAnotherUser", EPERM, true,
            [](const std::string& folder) { ::lchown((folder + "/Link.htm").c_str(), 0, 0); }}),
    [](const auto& instance) { return std::string(instance.param.name); });

// A file that cannot be renamed keeps its name, so the link to it already works and must not
// be pointed at the name it did not get.
TEST(RelinkAfterARefusedRenameTest, TheLinkKeepsPointingAtTheOldName) {
  TempDir dir(TempDir::Reach::kOthers);
  WriteFile(dir / "locked/Index.HTML", "page");
  ::mkdir((dir / "links").c_str(), 0755);
  const std::string link = dir / "links/Link.htm";
  ASSERT_EQ(::symlink("../locked/Index.HTML", link.c_str()), 0);
  if (::geteuid() == 0) {
    for (const char* name : {"locked", "locked/Index.HTML", "links", "links/Link.htm"})
      ASSERT_EQ(::lchown((dir / name).c_str(), kNobody, kNogroup), 0) << name;
  }
  ::chmod((dir / "locked").c_str(), 0555);
  if (std::string why = NobodyCannotReach(dir / "links", W_OK | X_OK); !why.empty())
    GTEST_SKIP() << why;
  ProcessOptions options;
  options.as_nobody = true;  // as this user when not root
  ProcessResult r = RunCliProcess({"lowercase", "--quiet", dir / "locked", dir / "links"}, options);
  ::chmod((dir / "locked").c_str(), 0755);
  if (!r.not_run.empty())
    GTEST_SKIP() << r.not_run;
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("cannot rename " + (dir / "locked/Index.HTML")), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  std::error_code ec;
  EXPECT_EQ(std::filesystem::read_symlink(link, ec).string(), "../locked/Index.HTML");
  EXPECT_EQ(ReadFile(link), "page");
  EXPECT_EQ(LeftoverTemps(dir.path()), std::vector<std::string>{});
}

// Root replaces a link that another user owns with one that this user owns, never root.
TEST(RelinkOwnerTest, TheNewLinkHasTheOldOnesOwnerAndGroup) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root can make a link that another user owns";
  TempDir dir;
  WriteFile(dir / "Index.HTML", "page");
  const std::string link = dir / "Link.htm";
  ASSERT_EQ(::symlink("Index.HTML", link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), kNobody, kNogroup), 0);
  ProcessResult r = RunCliProcess({"lowercase", "--quiet", dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::error_code ec;
  EXPECT_EQ(std::filesystem::read_symlink(link, ec).string(), "index.html");
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNogroup);
}

// A case-only rename on a file system that ignores letter case: the new name finds the file
// itself, so the rename must go through a name of its own. FAT, through fusefat (the kernel
// here may have no vfat driver, and a loop mount needs more rights than a user namespace has).
class CaseInsensitiveFileSystem : public ::testing::Test {
 protected:
  // Mounts a fresh FAT image at dir_/fat and runs `act` there, in a mount namespace of its own.
  ChildOutcome WithFat(const std::function<void(const std::string& fat, Record&)>& act) {
    const std::string image = dir_ / "fat.img", mnt = dir_ / "fat";
    return RunInChild(Isolation::kMountSpace, [&]() {
      Record r;
      if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        r["skip"] = std::string("no usable /dev/fuse: ") + std::strerror(errno);
        return r;
      }
      if (std::system(("mkfs.vfat -C " + image +
                       " 2048 >/dev/null 2>&1 || "
                       "/sbin/mkfs.vfat -C " +
                       image + " 2048 >/dev/null 2>&1")
                          .c_str()) != 0) {
        r["skip"] = "mkfs.vfat (dosfstools) cannot make a FAT image";
        return r;
      }
      ::mkdir(mnt.c_str(), 0755);
      if (std::system(("fusefat -o rw+ " + image + " " + mnt + " >/dev/null 2>&1").c_str()) != 0) {
        r["skip"] = "fusefat cannot mount a FAT image here";
        return r;
      }
      act(mnt, r);
      r["names"] = JoinLines(Entries(mnt));
      ::umount2(mnt.c_str(), MNT_DETACH);
      return r;
    });
  }
  TempDir dir_;
};

TEST_F(CaseInsensitiveFileSystem, WindowLoopRenamesToTheLowercaseName) {
  ChildOutcome o = WithFat([](const std::string& fat, Record& r) {
    WriteFile(fat + "/Index.HTM", "index page");
    WriteFile(fat + "/Other.Html", "other page");
    (void)renames::LowercaseFileNames(
        std::vector<std::string>{fat + "/Index.HTM", fat + "/Other.Html"});
    r["index"] = ReadFile(fat + "/index.htm");
    r["other"] = ReadFile(fat + "/other.html");
  });
  if (o.skipped)
    GTEST_SKIP() << o.skip_reason;
  EXPECT_EQ(o.record["names"], "index.htm\nother.html");
  EXPECT_EQ(o.record["index"], "index page");
  EXPECT_EQ(o.record["other"], "other page");
}

TEST_F(CaseInsensitiveFileSystem, BatchCommandSeesNoClashAndRenames) {
  ChildOutcome o = WithFat([](const std::string& fat, Record& r) {
    WriteFile(fat + "/Index.HTM", "index page");
    ProcessResult result = RunCliProcess({"lowercase", "--quiet", fat});
    r["exit"] = std::to_string(result.exit_code);
    r["err"] = result.err;
    r["index"] = ReadFile(fat + "/index.htm");
  });
  if (o.skipped)
    GTEST_SKIP() << o.skip_reason;
  EXPECT_EQ(o.record["exit"], "0") << o.record["err"];
  EXPECT_EQ(o.record["names"], "index.htm");
  EXPECT_EQ(o.record["index"], "index page");
}

// FAT holds no owner, mode or ACL of its own: a save there goes ahead, and the batch command
// says once that these could not be kept.
TEST_F(CaseInsensitiveFileSystem, PagesAreSavedAndTheLostAttributesReportedOnce) {
  ChildOutcome o = WithFat([](const std::string& fat, Record& r) {
    WriteFile(fat + "/a.htm", "<p>a</body>");
    WriteFile(fat + "/b.htm", "<p>b</body>");
    ProcessResult result = RunCliProcess(
        {"replace", "--quiet", "--marker", "<!--m-->", fat + "/a.htm", fat + "/b.htm"});
    r["exit"] = std::to_string(result.exit_code);
    r["err"] = result.err;
    r["a"] = ReadFile(fat + "/a.htm");
  });
  if (o.skipped)
    GTEST_SKIP() << o.skip_reason;
  EXPECT_EQ(o.record["exit"], "0") << o.record["err"];
  EXPECT_EQ(o.record["a"], "<p>a\r\n" + testing_support::kExpectedTail);
  const std::string& err = o.record["err"];
  EXPECT_NE(err.find("cannot keep a page's owner, mode, ACL or attributes"), std::string::npos)
      << err;
  EXPECT_EQ(err.find("warning:"), err.rfind("warning:")) << "warned more than once: " << err;
}

}  // namespace
}  // namespace faults
