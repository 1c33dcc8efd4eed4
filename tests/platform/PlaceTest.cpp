// A file reached by its place: the open folder that holds it and its name there. Whatever
// another program swaps in at a name or on the way, after the place was taken, is never
// followed.
#include "platform/Place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "PauseHook.h"
#include "TempDir.h"
#include "platform/KeptCopies.h"
#include "platform/PagePlaces.h"
#include "platform/SafeSave.h"
#include "platform/TestPause.h"
#include "vcl/core/Classes.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

using testing_support::PauseHookScope;

// A site with one page, and beside it, outside the site, a victim file.
struct Site {
  // Members are made in the order they are declared, and the two below write their files through
  // this one, so it must stay first.
  TempDir dir;
  std::string page = dir.Write("site/sub/page.html", "page");
  std::string victim = dir.Write("victim/page.html", "victim");
};

// A link at the name is followed here, once, when the place is taken. Tests that swap something in
// must therefore call this before the swap.
platform::Place PlaceOf(const std::string& path) {
  platform::Result<platform::Place> place = platform::PlaceOfNamedFile(path);
  EXPECT_TRUE(place) << (place ? "" : vcl::Describe(place.error()));
  return std::move(place).value();
}

TEST(PlaceTest, ReadRefusesALinkAtTheName) {
  Site s;
  // The place holds the open folder and the name, not the file, so the read opens the name afresh
  // and meets the link put there since.
  const platform::Place place = PlaceOf(s.page);
  fs::remove(s.page);
  fs::create_symlink(s.victim, s.page);
  std::string bytes;
  platform::Status read = platform::ReadPlaced(place, bytes);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, ELOOP);
  EXPECT_NE(vcl::Describe(read.error()).find(s.page), std::string::npos);
  // Not a byte of the victim may reach the caller, even beside an error.
  EXPECT_TRUE(bytes.empty());
}

TEST(PlaceTest, ANamedLinkIsResolvedOnceToItsTarget) {
  Site s;
  const std::string link = s.dir / "site/link.html";
  fs::create_symlink(s.page, link);
  const platform::Place place = PlaceOf(link);
  // The place points at the target, but its path stays the one the user named, which messages
  // show.
  EXPECT_EQ(place.name, "page.html");
  EXPECT_EQ(place.path, link);
  std::string bytes;
  platform::FileStamp stamp;
  ASSERT_TRUE(platform::ReadPlaced(place, bytes, &stamp));
  EXPECT_EQ(bytes, "page");
  platform::SaveOptions save{.sync = false};
  // The stamp and the place are passed by pointer, so both must live until the save is done.
  save.read_as = &stamp;
  save.at = &place;
  ASSERT_TRUE(platform::WriteFileSafely(link, "new", save));
  // The new bytes go to the file the link led to. A save that replaced the name itself would have
  // turned the link into a plain file and left the page old.
  EXPECT_EQ(ReadFile(s.page), "new");
  EXPECT_TRUE(fs::is_symlink(link));
}

// What another program does between the read and the commit, and what the save must do.
struct Swap {
  const char* name;
  std::function<void(const Site&)> swap;
  bool saves;  // the save still goes through, into the folder first opened
};

TEST(PlaceTest, ASaveNeverFollowsWhatIsSwappedInAfterTheRead) {
  // In the first case the name in the open folder now holds something else, so the save must
  // refuse. In the other two only the way to the folder changed: the open folder moved along with
  // its page, so the save goes through there, in "sub.old" or below "site.old".
  const Swap swaps[] = {
      {"the page swapped for a link to the victim",
       [](const Site& s) {
         fs::rename(s.page, s.dir / "site/sub/page.old");
         fs::create_symlink(s.victim, s.page);
       },
       false},
      {"the page's folder swapped for a link to the victim's folder",
       [](const Site& s) {
         fs::rename(s.dir / "site/sub", s.dir / "site/sub.old");
         fs::create_symlink(s.dir / "victim", s.dir / "site/sub");
       },
       true},
      {"the site swapped for a link to the victim's folder's parent",
       [](const Site& s) {
         fs::rename(s.dir / "site", s.dir / "site.old");
         // A new "site" is made so that the old path still works all the way, but ends in the
         // victim's folder.
         fs::create_directory(s.dir / "site");
         fs::create_symlink(s.dir / "victim", s.dir / "site/sub");
       },
       true},
  };
  for (const Swap& c : swaps) {
    SCOPED_TRACE(c.name);
    // The backup is a second file written beside the page, under its own name, so it could go
    // astray even where the page does not.
    for (bool backup : {false, true}) {
      SCOPED_TRACE(backup ? "with a backup" : "without a backup");
      // Each round needs a fresh site, as the swap leaves the old one rearranged.
      Site s;
      const platform::Place place = PlaceOf(s.page);
      std::string bytes;
      platform::FileStamp stamp;
      ASSERT_TRUE(platform::ReadPlaced(place, bytes, &stamp));
      c.swap(s);
      // After the second and third swaps this text leads into the victim's folder. The backup must
      // still go by the open folder.
      const std::string backup_name = s.page + "~";
      platform::SaveOptions save{.sync = true};
      save.read_as = &stamp;
      save.at = &place;
      if (backup) {
        save.keep_old_as = &backup_name;
        save.old_bytes = bytes;
      }
      platform::Result<platform::SaveNotes> saved = platform::WriteFileSafely(s.page, "new", save);
      EXPECT_EQ(static_cast<bool>(saved), c.saves) << (saved ? "" : vcl::Describe(saved.error()));
      EXPECT_EQ(ReadFile(s.victim), "victim");
      // The victim's bytes alone would not show a backup or a temporary file dropped beside it, so
      // the folder's names are checked as well.
      EXPECT_EQ(testing_support::Entries(s.dir / "victim"), std::vector<std::string>{"page.html"});
    }
  }
}

TEST(PlaceTest, TheCommitSeesALinkSwappedInWhileTheNewFileWasWritten) {
  Site s;
  const platform::Place place = PlaceOf(s.page);
  std::string bytes;
  platform::FileStamp stamp;
  ASSERT_TRUE(platform::ReadPlaced(place, bytes, &stamp));
  // The hook runs inside WriteFileSafely and acts only at the point just before the commit, when
  // the new file is written but not in place. It is declared after the site it refers to, so it
  // goes first.
  PauseHookScope hook([&](platform::PausePoint point, const std::string&) {
    if (point != platform::PausePoint::kBeforeCommit)
      return;
    fs::rename(s.page, s.dir / "site/sub/page.old");
    fs::create_symlink(s.victim, s.page);
  });
  platform::SaveOptions save{.sync = false};
  save.read_as = &stamp;
  save.at = &place;
  platform::Result<platform::SaveNotes> saved = platform::WriteFileSafely(s.page, "new", save);
  ASSERT_FALSE(saved);
  // The save reports the page as changed since the read, which tells the caller that the bytes it
  // worked from are no longer those at the name.
  EXPECT_EQ(saved.error().why, platform::kChangedMeanwhile);
  EXPECT_EQ(ReadFile(s.victim), "victim");
  EXPECT_TRUE(fs::is_symlink(s.page));
  EXPECT_EQ(ReadFile(s.dir / "site/sub/page.old"), "page");
  // The link and the moved page are the only names left, so the refused save has removed its
  // temporary file.
  EXPECT_EQ(testing_support::Entries(s.dir / "site/sub"),
            (std::vector<std::string>{"page.html", "page.old"}));
}

TEST(PlaceTest, WithoutAReadStampALinkAtTheNameIsRefusedAndANewFileIsMade) {
  Site s;
  const std::string link = s.dir / "site/sub/link.html";
  fs::create_symlink(s.victim, link);
  // The place is put together by hand because PlaceOf would resolve the link to the victim. Only
  // the open folder is taken from the page's place.
  const platform::Place at_link{PlaceOf(s.page).folder, "link.html", link};
  platform::SaveOptions save{.sync = false};
  save.at = &at_link;
  platform::Result<platform::SaveNotes> saved = platform::WriteFileSafely(link, "new", save);
  ASSERT_FALSE(saved);
  // With no stamp set there is no earlier state to compare with, so the refusal names the link
  // itself, with ELOOP, rather than a change.
  EXPECT_EQ(saved.error().code, ELOOP);
  EXPECT_EQ(ReadFile(s.victim), "victim");

  // The sibling shares the page's open folder under another name. Nothing is there yet, which is
  // no error without a stamp: the file is made.
  const platform::Place fresh = PlaceOf(s.page).Sibling("fresh.html");
  save.at = &fresh;
  ASSERT_TRUE(platform::WriteFileSafely(fresh.path, "made", save));
  EXPECT_EQ(ReadFile(s.dir / "site/sub/fresh.html"), "made");
}

TEST(PlaceTest, TheBackupTakesThePageRightsAndReplacesAPlantedLink) {
  Site s;
  ::chmod(s.page.c_str(), 0640);
  const std::string backup = s.page + "~";
  // A backup written through this name, rather than put in its place, would overwrite the victim.
  fs::create_symlink(s.victim, backup);
  const platform::Place place = PlaceOf(s.page);
  std::string bytes;
  platform::FileStamp stamp;
  ASSERT_TRUE(platform::ReadPlaced(place, bytes, &stamp));
  platform::SaveOptions save{.sync = false};
  save.read_as = &stamp;
  save.at = &place;
  save.keep_old_as = &backup;
  save.old_bytes = bytes;
  ASSERT_TRUE(platform::WriteFileSafely(s.page, "new", save));
  EXPECT_FALSE(fs::is_symlink(backup));
  EXPECT_EQ(ReadFile(backup), "page");
  EXPECT_EQ(ReadFile(s.page), "new");
  EXPECT_EQ(ReadFile(s.victim), "victim");
  struct stat st;
  ASSERT_EQ(::stat(backup.c_str(), &st), 0);
  // The backup is a new file, so it has the page's 0640 only because the save gives it the page's
  // mode.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The read tells the save whether the page has extended attributes, so that a page with none
// is saved without asking again; one that has some keeps them, in the page and its backup, and
// one added after the read is never lost: the save finds the page changed.
TEST(PlaceTest, TheAttributesAsReadAreKeptAndOneAddedSinceStopsTheSave) {
  struct Case {
    const char* name;
    bool before_read;  // user.origin set before the read, else between the read and the save
    bool saved;
  };
  const Case cases[] = {
      {"an attribute the page had when read", true, true},
      {"an attribute added after the read", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site s;
    const auto set_origin = [&] {
      // The length 7 is that of "windows" without its ending NUL, and the flag 0 allows the
      // attribute to be new or already there.
      return ::setxattr(s.page.c_str(), "user.origin", "windows", 7, 0) == 0;
    };
    // The attribute is set here only in the case that wants it before the read. A file system that
    // refuses it cannot show either case, so the whole test is skipped.
    if (c.before_read && !set_origin()) {
      GTEST_SKIP() << "this file system holds no user attributes";
    }
    const platform::Place place = PlaceOf(s.page);
    std::string bytes;
    platform::FileStamp stamp;
    ASSERT_TRUE(platform::ReadPlaced(place, bytes, &stamp));
    // In the second case the stamp truly says "none" at the read, and that is out of date once the
    // attribute is set below. The save must not rely on it then.
    EXPECT_EQ(stamp.no_extended_attributes, !c.before_read);
    // Setting an attribute leaves the page's bytes, size and modification time as they were and
    // moves only its status change time, so a check of size and modification time would miss it.
    if (!c.before_read && !set_origin()) {
      GTEST_SKIP() << "this file system holds no user attributes";
    }
    const std::string backup = s.page + "~";
    platform::SaveOptions save{.sync = false};
    save.read_as = &stamp;
    save.at = &place;
    save.keep_old_as = &backup;
    save.old_bytes = bytes;
    platform::Result<platform::SaveNotes> saved = platform::WriteFileSafely(s.page, "new", save);
    ASSERT_EQ(bool(saved), c.saved) << (saved ? "" : vcl::Describe(saved.error()));
    if (!saved) {
      EXPECT_EQ(saved.error().why, platform::kChangedMeanwhile);
    }
    EXPECT_EQ(ReadFile(s.page), c.saved ? "new" : "page");
    // A refused save is not expected to leave a backup, so the page simply stands in the list
    // twice.
    for (const std::string& file : {s.page, c.saved ? backup : s.page}) {
      // getxattr adds no ending NUL, so the buffer is zeroed first for the 7 bytes to compare as a
      // string.
      char value[32] = {};
      EXPECT_EQ(::getxattr(file.c_str(), "user.origin", value, sizeof value), 7) << file;
      EXPECT_STREQ(value, "windows") << file;
    }
  }
}

// A backup kept with the durable save waits for its page's flush, but is never lost: whatever
// becomes of the page's save, the backup ends up in place with the bytes as read, and no
// temporary file is left.
TEST(PlaceTest, ABackupWaitingForItsPagesFlushEndsUpInPlace) {
  enum class Then { kFlushAndCommit, kAbandon, kSettle, kReadItsName, kFindItInOtherCase };
  struct Case {
    const char* name;
    Then then;
    const char* page_after;
  };
  const Case cases[] = {
      {"the page flushed and committed", Then::kFlushAndCommit, "new"},
      {"the page's save abandoned", Then::kAbandon, "page"},
      {"the waiting copies settled", Then::kSettle, "page"},
      {"the backup's name read before the page's flush", Then::kReadItsName, "page"},
      {"the backup looked for in other letter case", Then::kFindItInOtherCase, "page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site s;
    const platform::Place place = PlaceOf(s.page);
    std::string bytes;
    platform::FileStamp stamp;
    ASSERT_TRUE(platform::ReadPlaced(place, bytes, &stamp));
    const std::string backup = s.page + "~";
    // The waiting backup is kept here between the calls. The save options and the page lookup
    // reach it by pointer, so it is declared before them and outlives them.
    platform::KeptCopies kept;
    // The flush matters here: it is the durable save whose backup waits for the page's flush.
    platform::SaveOptions save{.sync = true};
    save.read_as = &stamp;
    save.at = &place;
    save.keep_old_as = &backup;
    save.old_bytes = bytes;
    save.kept = &kept;
    ASSERT_TRUE(platform::KeepOldCopy(s.page, save));
    // The backup has been handed to the kept copies. With the name still set, PrepareSave would be
    // asked for a backup of its own.
    save.keep_old_as = nullptr;
    platform::Result<platform::PreparedSave> prepared = platform::PrepareSave(s.page, "new", save);
    ASSERT_TRUE(prepared);
    EXPECT_FALSE(fs::exists(backup)) << "in place before its page's flush";
    switch (c.then) {
      case Then::kFlushAndCommit:
        // The backup gets its name at the flush, before the commit replaces the page, so the old
        // bytes are under one of the two names at every moment.
        ASSERT_TRUE(platform::FlushPrepared(prepared.value()));
        EXPECT_EQ(ReadFile(backup), "page") << "in place once flushed";
        ASSERT_TRUE(platform::Commit(prepared.value()));
        break;
      case Then::kAbandon:
        platform::Abandon(prepared.value());
        break;
      case Then::kSettle:
        // Settling puts the backup in place without the page being flushed. The prepared save is
        // still open after that and has to be given up on its own.
        ASSERT_TRUE(kept.SettleAll());
        platform::Abandon(prepared.value());
        break;
      case Then::kReadItsName:
      case Then::kFindItInOtherCase: {
        platform::PagePlaces places;
        // Until its page is flushed the backup has no name on disk, so a lookup in the folder
        // alone would miss it. For as long as this object lives, the lookup also knows of the
        // waiting copies.
        const platform::PagePlaces::KeptCopiesFor waiting(places, &kept);
        // The two cases differ only in this path: the backup's exact name, or one in capitals that
        // has to be matched by a search regardless of case. The lower-case path passed to Find is
        // the same for both.
        const std::string listed =
            c.then == Then::kReadItsName ? backup : s.dir / "site/sub/PAGE.HTML~";
        platform::Result<platform::Place> found =
            places.Find(0, listed, s.dir / "site/sub/page.html~");
        ASSERT_TRUE(found) << vcl::Describe(found.error());
        std::string read;
        // The place must be good for reading at once, while the page's save is still only
        // prepared.
        ASSERT_TRUE(platform::ReadPlaced(found.value(), read));
        EXPECT_EQ(read, "page");
        platform::Abandon(prepared.value());
        break;
      }
    }
    // These checks hold for every case, after the save was committed or given up. Just the page
    // and its backup may remain, with the new bytes only where there was a commit.
    EXPECT_EQ(ReadFile(backup), "page");
    EXPECT_EQ(ReadFile(s.page), c.page_after);
    EXPECT_EQ(testing_support::Entries(s.dir / "site/sub"),
              (std::vector<std::string>{"page.html", "page.html~"}));
  }
}

// Without a run's kept copies (SaveOptions::kept unset), the backup step on its own
// (KeepOldCopy) puts the durable backup in place at once, and a save that makes its own backup
// (PrepareSave) keeps it waiting for the page's flush, and in place whatever becomes of the save.
TEST(PlaceTest, ABackupWithNoKeptCopiesIsInPlaceAtOnceOrWithItsPage) {
  enum class Step { kKeepOldCopy, kFlushAndCommit, kAbandon };
  struct Case {
    const char* name;
    Step step;
    const char* page_after;
  };
  const Case cases[] = {
      {"the backup step on its own", Step::kKeepOldCopy, "page"},
      {"the save's own backup, the page flushed and committed", Step::kFlushAndCommit, "new"},
      {"the save's own backup, the save abandoned", Step::kAbandon, "page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site s;
    const platform::Place place = PlaceOf(s.page);
    std::string bytes;
    platform::FileStamp stamp;
    ASSERT_TRUE(platform::ReadPlaced(place, bytes, &stamp));
    const std::string backup = s.page + "~";
    // The kept copies stay unset for every case of this test, and the backup's name stays set, so
    // PrepareSave below makes the backup itself.
    platform::SaveOptions save{.sync = true};
    save.read_as = &stamp;
    save.at = &place;
    save.keep_old_as = &backup;
    save.old_bytes = bytes;
    if (c.step == Step::kKeepOldCopy) {
      // No page save is in hand whose flush the backup could wait for, so it must be under its
      // name when the call returns. The page is never written in this case.
      ASSERT_TRUE(platform::KeepOldCopy(s.page, save));
      EXPECT_EQ(ReadFile(backup), "page");
    } else {
      platform::Result<platform::PreparedSave> prepared =
          platform::PrepareSave(s.page, "new", save);
      ASSERT_TRUE(prepared) << vcl::Describe(prepared.error());
      // The backup has been prepared along with the page but has no name yet, as in the test with
      // kept copies.
      EXPECT_FALSE(fs::exists(backup)) << "in place before its page's flush";
      if (c.step == Step::kFlushAndCommit) {
        ASSERT_TRUE(platform::FlushPrepared(prepared.value()));
        EXPECT_EQ(ReadFile(backup), "page") << "in place once flushed";
        ASSERT_TRUE(platform::Commit(prepared.value()));
      } else {
        // Giving up the save drops the new page but not the backup, which the checks below must
        // find in place.
        platform::Abandon(prepared.value());
      }
    }
    // The prepared save has gone out of scope by now, so this also shows that its end takes
    // nothing away from the backup or the page.
    EXPECT_EQ(ReadFile(backup), "page");
    EXPECT_EQ(ReadFile(s.page), c.page_after);
    EXPECT_EQ(testing_support::Entries(s.dir / "site/sub"),
              (std::vector<std::string>{"page.html", "page.html~"}));
  }
}

}  // namespace
