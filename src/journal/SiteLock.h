// The lock of a site: one run at a time changes a site or takes a run of it back, so that the
// journals of two runs never interleave their changes. The lock is the file `lock` in the
// site's folder of the store, held with flock: the kernel lets it go when the run ends, however
// it ends. The run that holds it writes its process id and command line in the file, for the
// message of the run that finds it held.
#pragma once

#include <string>

#include "platform/Fd.h"
#include "platform/Result.h"

namespace journal {

class SiteLock {
 public:
  SiteLock() = default;  // holds nothing
  ~SiteLock();
  SiteLock(SiteLock&&) = default;
  SiteLock& operator=(SiteLock&&) = default;

  // Takes the lock of the site at `root` in the store `store` for a run of `command`. The
  // store and the site's folder are made when missing (as Journal::Begin makes them), unless
  // `make` is false: then a site with no folder in the store is not locked (it has no run to
  // take back). With `wait`, waits for a holder to let go; else a lock held fails at once,
  // naming the holder's process and command line. The lock file must be a regular file of
  // the user running this: a link or another's file there is refused.
  static platform::Result<SiteLock> Take(const std::string& store, const std::string& root,
                                         const std::string& command, bool wait, bool make = true);

  bool held() const { return static_cast<bool>(fd_); }
  // The site's folder in the store whose lock this is ("" when none is held).
  const std::string& site_folder() const { return site_folder_; }

 private:
  SiteLock(platform::Fd fd, std::string site_folder)
      : fd_(std::move(fd)), site_folder_(std::move(site_folder)) {}
  platform::Fd fd_;
  std::string site_folder_;
};

// Whether `e` is Take's refusal of a lock another run holds (for a face to say how to wait).
bool HeldByAnotherRun(const platform::Error& e);

}  // namespace journal
