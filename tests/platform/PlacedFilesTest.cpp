// A file opened once by its place and checked on the open file, what sits at a name now, and a
// name removed only while it still holds the file that was read.
#include "platform/PlacedFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "vcl/core/Classes.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A folder with a file, and outside it a secret that must never be read through it.
struct Site {
  TempDir dir;
  std::string file = dir.Write("site/file.html~", "backup");
  std::string secret = dir.Write("secret", "secret");
  // Members are initialised in the order they are declared, so the folder exists before the file
  // is written, and the file's path is set before its place is worked out from it. Moving this
  // line up would read a path not yet constructed.
  platform::Place place = Placed(file);

  // Uses EXPECT because gtest's fatal ASSERT macros return without a value and so cannot stand in
  // a function that returns a Place.
  static platform::Place Placed(const std::string& path) {
    platform::Result<platform::Place> place = platform::PlaceOfName(path);
    EXPECT_TRUE(place) << (place ? "" : vcl::Describe(place.error()));
    return std::move(place).value();
  }
  // The file put aside, and `make` puts something else at its name.
  void Swap(const std::function<void(const std::string&)>& make) const {
    // The file is renamed, not deleted, so its inode lives on under site/aside. A test can then
    // compare inode numbers with it, and the newcomer cannot be given the same number.
    fs::rename(file, dir / "site/aside");
    make(file);
  }
};

// What may sit at the name, and how opening it fails: an error code, or 0 and a reason.
struct AtTheName {
  const char* name;
  std::function<void(const Site&)> make;
  int code;
  const char* why;
};

// The list is built on the first call and shared by reference afterwards. Each `make` gets the
// Site it is to change as an argument, so the cases hold no state between runs.
const std::vector<AtTheName>& NotARegularFile() {
  static const std::vector<AtTheName> cases = {
      {"a link to a file",
       [](const Site& f) {
         // The target is an existing regular file, so an open that followed the link would succeed
         // and give "secret". ELOOP shows that the link itself was refused.
         f.Swap([&](const std::string& at) { fs::create_symlink(f.secret, at); });
       },
       ELOOP, platform::kLinkNotFollowed},
      {"a dangling link",
       [](const Site& f) {
         f.Swap([&](const std::string& at) { fs::create_symlink(f.dir / "nowhere", at); });
       },
       ELOOP, platform::kLinkNotFollowed},
      {"a folder",
       [](const Site& f) { f.Swap([](const std::string& at) { fs::create_directory(at); }); },
       EISDIR, ""},
      {"a FIFO, which is never opened",
       [](const Site& f) {
         // A blocking open of a FIFO for reading waits for a writer, and there is none here, so
         // such an open would hang the test. The expected code is 0 because the refusal comes from
         // the file's type and not from a failed system call.
         f.Swap([](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); });
       },
       0, platform::kNotARegularFile},
      {"nothing", [](const Site& f) { fs::remove(f.file); }, ENOENT, ""},
  };
  return cases;
}

TEST(PlacedFilesTest, OnlyARegularFileIsOpenedOrStamped) {
  for (const AtTheName& c : NotARegularFile()) {
    SCOPED_TRACE(c.name);
    // Each case needs its own Site, since `make` moves or removes the file.
    Site f;
    c.make(f);
    platform::Result<platform::OpenedFile> opened = platform::OpenPlacedRegularFile(f.place);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, c.code);
    EXPECT_EQ(opened.error().why, c.why);
    EXPECT_EQ(opened.error().path, f.file);
    platform::Result<std::optional<platform::FileStamp>> now =
        platform::RegularFileAtPlace(f.place);
    // The two calls differ on a free name: opening fails with ENOENT, while asking for the stamp
    // succeeds with an empty optional. For whatever else sits there, both give the same code and
    // reason.
    if (c.code == ENOENT) {
      ASSERT_TRUE(now);
      EXPECT_FALSE(now.value()) << "a free name is no error";
    } else {
      ASSERT_FALSE(now);
      EXPECT_EQ(now.error().code, c.code);
      EXPECT_EQ(now.error().why, c.why);
    }
  }
}

TEST(PlacedFilesTest, TheOpenFileIsReadWhateverTakesItsNameAfterwards) {
  Site f;
  platform::Result<platform::OpenedFile> opened = platform::OpenPlacedRegularFile(f.place);
  ASSERT_TRUE(opened) << vcl::Describe(opened.error());
  EXPECT_TRUE(S_ISREG(opened.value().status().st_mode));
  EXPECT_EQ(opened.value().status().st_uid, ::geteuid());
  // The name now leads to the secret while the file is already open. A read that went back to the
  // name would give "secret" instead of "backup".
  f.Swap([&](const std::string& at) { fs::create_symlink(f.secret, at); });
  std::string bytes;
  platform::FileStamp stamp;
  ASSERT_TRUE(std::move(opened).value().ReadWhole(f.file, bytes, &stamp));
  EXPECT_EQ(bytes, "backup");
  struct stat aside;
  // Swap moved the opened file here, so this inode is the one the stamp must carry.
  ASSERT_EQ(::stat((f.dir / "site/aside").c_str(), &aside), 0);
  EXPECT_EQ(stamp.ino, aside.st_ino) << "the stamp is the open file's";
}

TEST(PlacedFilesTest, ANameIsRemovedOnlyWhileItHoldsTheFileRead) {
  struct Case {
    const char* name;
    std::function<void(const Site&)> change;  // after the read
    bool removed;
    int code;
    const char* why;
  };
  // The file rewritten in place is still removed, although it grew from 6 bytes to 12: what counts
  // is that the same file sits at the name, not what it holds.
  const Case cases[] = {
      {"unchanged", [](const Site&) {}, true, 0, ""},
      {"rewritten in place", [](const Site& f) { WriteFile(f.file, "longer bytes"); }, true, 0, ""},
      {"another file renamed over it",
       [](const Site& f) {
         f.dir.Write("site/other", "other");
         // The name holds a regular file before and after this rename, so the type alone would not
         // show the change; the identity must be compared.
         fs::rename(f.dir / "site/other", f.file);
       },
       false, 0, platform::kNoLongerThatFile},
      {"swapped for a link to the secret",
       [](const Site& f) {
         f.Swap([&](const std::string& at) { fs::create_symlink(f.secret, at); });
       },
       false, 0, platform::kNoLongerThatFile},
      {"removed", [](const Site& f) { fs::remove(f.file); }, false, ENOENT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site f;
    std::string bytes;
    platform::FileStamp stamp;
    // The stamp has to be taken before the change, since it is what the removal compares with.
    ASSERT_TRUE(platform::ReadPlaced(f.place, bytes, &stamp));
    c.change(f);
    platform::Status removed = platform::RemovePlacedIfStill(f.place, stamp);
    EXPECT_EQ(static_cast<bool>(removed), c.removed);
    // symlink_status does not follow links, so a link left at the name counts as present. For the
    // swapped link, removed is false and the code is 0, so an entry must remain; for the file
    // already gone, the code is ENOENT and none may.
    EXPECT_EQ(fs::exists(fs::symlink_status(f.file)), !c.removed && c.code != ENOENT);
    if (!c.removed) {
      EXPECT_EQ(removed.error().op, platform::Op::kRemove);
      EXPECT_EQ(removed.error().path, f.file);
      EXPECT_EQ(removed.error().code, c.code);
      EXPECT_EQ(removed.error().why, c.why);
    }
    EXPECT_EQ(ReadFile(f.secret), "secret");
  }
}

TEST(PlacedFilesTest, ThePlaceOfANameLeavesALinkThereUnresolved) {
  Site f;
  const std::string link = f.dir / "site/link.html";
  fs::create_symlink(f.secret, link);
  const platform::Place place = Site::Placed(link);
  EXPECT_EQ(place.name, "link.html");
  // The path is still the link's own and not that of the secret it points to, which is why the
  // open below meets the link and fails with ELOOP.
  EXPECT_EQ(place.path, link);
  platform::Result<platform::OpenedFile> opened = platform::OpenPlacedRegularFile(place);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, ELOOP);
  // Neither path ends in the name of an entry in a folder: the root has no name, and ".." stands
  // for a parent.
  for (const char* bad : {"/", "site/.."}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(platform::PlaceOfName(bad));
  }
}

}  // namespace
