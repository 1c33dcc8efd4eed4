// The site's lock: one holder at a time, the holder named to the one refused, let go when the
// holder ends however it ends, and a lock file that is a link or another user's refused.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Child.h"
#include "TempDir.h"
#include "journal/SiteLock.h"
#include "journal/Store.h"
#include "platform/Files.h"
#include "platform/PathText.h"

namespace {

using journal::SiteLock;
using testing_support::TempDir;

// Tries the site lock across real processes: a forked child takes it and reports through a pipe,
// while the test process asks for the same site. The fixture prepares one site in a temporary
// folder and names a store beside it that does not exist yet, so a Take has to make it. The tests
// then read, unlink or replace the lock file at LockPath by hand. HoldInChild hands back a pid,
// and the test that called it must reap that child.
class SiteLockTest : public ::testing::Test {
 protected:
  SiteLockTest() {
    testing_support::WriteFile(dir / "site/.keep", "");
    // The canonical form is kept because the refusal is compared with this very string, and a
    // temporary folder reached through a link would be spelled otherwise.
    site = platform::CanonicalPath(dir / "site").value();
    store = dir / "store";
  }

  std::string LockPath() const {
    return platform::Join(platform::Join(store, journal::SiteFolderName(site)), "lock");
  }

  // A child process that takes the lock, tells the pipe, and then does `then`.
  pid_t HoldInChild(const std::function<void()>& then) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      platform::Result<SiteLock> lock = SiteLock::Take(store, site, "holder --of\nsite", false);
      const char c = lock ? 'y' : 'n';
      (void)::write(ready[1], &c, 1);
      // The lock is still in scope while `then` runs, and _exit runs no destructors, so it is the
      // end of the process that frees it, and the child's copy of `dir` is not destroyed.
      then();
      ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    // Blocks until the child has tried for the lock. With the parent's write end closed, a child
    // that dies early gives a read of 0 and a failure, not a hang.
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(c, 'y');
    return pid;
  }

  TempDir dir;
  std::string site, store;
};

TEST_F(SiteLockTest, OneHolderAtATimeAndTheOneRefusedIsToldWho) {
  int release[2];
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = HoldInChild([&] {
    // The child must close its own copy of the write end, or its read would never see the end of
    // the pipe when the parent closes the other.
    char c;
    ::close(release[1]);
    (void)::read(release[0], &c, 1);
  });
  ::close(release[0]);
  const platform::Result<SiteLock> refused = SiteLock::Take(store, site, "second", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().path, LockPath());
  EXPECT_NE(refused.error().why.find("another run is changing the site " + site), std::string::npos)
      << refused.error().why;
  // The label was given with a line break in it, which the message shows as "?".
  EXPECT_NE(refused.error().why.find("process " + std::to_string(holder) + ": holder --of?site"),
            std::string::npos)
      << refused.error().why;
  EXPECT_TRUE(journal::HeldByAnotherRun(refused.error())) << refused.error().why;
  ::close(release[1]);
  int status = 0;
  // Reaped first, since the next Take does not wait and could still meet the old holder.
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  platform::Result<SiteLock> taken = SiteLock::Take(store, site, "second", false);
  ASSERT_TRUE(taken) << taken.error().why;
  EXPECT_TRUE(taken.value().held());
}

// Ended by SIGKILL, or ending while the other waits: the kernel lets the lock go.
TEST_F(SiteLockTest, AHolderThatEndsLetsItGo) {
  struct Ending {
    const char* name;
    bool wait;
    std::function<void()> then;
  };
  for (const Ending& e : {Ending{"killed", false, [] { ::raise(SIGKILL); }},
                          Ending{"waited for", true, [] { ::usleep(200 * 1000); }}}) {
    SCOPED_TRACE(e.name);
    const pid_t holder = HoldInChild(e.then);
    // The killed child is reaped before a Take that does not wait; the other is left sleeping for
    // 200 ms, so that Take has to wait for it.
    if (!e.wait) {
      int status = 0;
      ASSERT_EQ(::waitpid(holder, &status, 0), holder);
      ASSERT_TRUE(WIFSIGNALED(status));
    }
    platform::Result<SiteLock> taken = SiteLock::Take(store, site, "next", e.wait);
    ASSERT_TRUE(taken) << taken.error().why;
    if (e.wait) {
      int status = 0;
      ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    }
    EXPECT_EQ(testing_support::ReadFile(LockPath()), std::to_string(::getpid()) + "\nnext\n");
  }
}

TEST_F(SiteLockTest, ALockFileThatIsALinkOrAnothersIsRefused) {
  // The result is a temporary, so this lock is let go at once.
  ASSERT_TRUE(SiteLock::Take(store, site, "first", false));  // makes the site's folder
  ASSERT_EQ(::unlink(LockPath().c_str()), 0);
  testing_support::WriteFile(dir / "elsewhere", "");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), LockPath().c_str()), 0);
  platform::Result<SiteLock> linked = SiteLock::Take(store, site, "run", false);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().code, ELOOP);
  EXPECT_EQ(testing_support::ReadFile(dir / "elsewhere"), "") << "nothing written through it";

  ASSERT_EQ(::unlink(LockPath().c_str()), 0);
  testing_support::WriteFile(LockPath(), "");
  // Giving a file to another user takes root, so for other users the test ends here.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(LockPath().c_str(), testing_support::kNobody, testing_support::kNogroup), 0);
    platform::Result<SiteLock> others = SiteLock::Take(store, site, "run", false);
    ASSERT_FALSE(others);
    EXPECT_NE(others.error().why.find("regular file of the user"), std::string::npos);
  }
}

// Undo takes the lock without making the store: a site with no runs has nothing to lock.
TEST_F(SiteLockTest, WithoutMakingASiteWithNoFolderIsNotLocked) {
  platform::Result<SiteLock> none = SiteLock::Take(store, site, "undo", false, false);
  // Success without a lock: a caller has to ask held() to tell the two apart.
  ASSERT_TRUE(none);
  EXPECT_FALSE(none.value().held());
  EXPECT_FALSE(platform::Exists(store));
  ASSERT_TRUE(SiteLock::Take(store, site, "run", false));
  platform::Result<SiteLock> some = SiteLock::Take(store, site, "undo", false, false);
  ASSERT_TRUE(some);
  EXPECT_TRUE(some.value().held());
}

}  // namespace
