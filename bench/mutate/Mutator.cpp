/*
 * Plays the owner of a directory tree who keeps changing it at random while another process works
 * there. BecomeOwner gives up root's identity and has to succeed before RunMutator starts, so that
 * the changes are made with the owner's rights. RunMutator hands over to Run, which waits for a go
 * byte and then repeats Step until the process is killed. A step draws one action and the names it
 * acts on from the Scene, and many steps fail because an earlier one moved or removed the name.
 * The counters tell tries from successes.
 */
#include "Mutator.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace mutate {

std::string BecomeOwner(Owner owner) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
    return std::string("prctl: ") + std::strerror(errno);
  // The order matters: once the user ID is no longer root's, the process may not change its
  // groups. Setting the real, effective and saved IDs together leaves none to switch back to.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(owner.gid, owner.gid, owner.gid) != 0 ||
      ::setresuid(owner.uid, owner.uid, owner.uid) != 0)
    return std::string("cannot become the tree's owner: ") + std::strerror(errno);
  if (::geteuid() != owner.uid || ::getegid() != owner.gid)
    return "still root after setresuid";
  return "";
}

namespace {

class Mutator {
 public:
  // The XOR keeps the choices here from repeating the draws of BuildScene when both are given the
  // same seed.
  Mutator(const Scene& scene, uint64_t seed, MutatorCounts& counts)
      : scene_(scene), random_(seed ^ 0x6d75746174650000ULL), counts_(counts) {}

  [[noreturn]] void Run(int go_fd) {
    char go;
    // Blocks until the go byte comes. At end of file or on an error the process leaves without
    // touching the tree, and _exit skips exit handlers and stdio buffers inherited from a parent.
    if (::read(go_fd, &go, 1) != 1)
      ::_exit(0);
    ::usleep(static_cast<useconds_t>(random_.Below(3000)));
    for (;;) {
      Step();
      if (random_.OneIn(4))
        ::usleep(static_cast<useconds_t>(random_.Below(300)));
    }
  }

 private:
  void Step() {
    counts_.tried++;
    bool done = false;
    // Links and exchanges of files have two values of ten each, the other actions one.
    switch (random_.Below(10)) {
      case 0:
        done = RewriteInPlace(AnyPage());
        break;
      case 1:
        done = ReplaceByRename(random_.OneIn(3) ? AnyBackup() : AnyPage());
        break;
      case 2:
      case 3:
        done = SwapForLink(random_.OneIn(3) ? AnyBackup() : AnyPage(), AnyVictim());
        break;
      case 4:
        done = SwapFolderForLink(AnyFolderBelow());
        break;
      case 5:
        done = PutFolderBack(AnyFolderBelow());
        break;
      case 6:
      case 7:
        done = ExchangeInALoop(random_.OneIn(3) ? AnyBackup() : AnyPage(), AnyVictim());
        break;
      case 8:
        done = ExchangeInALoop(AnyFolderBelow(), scene_.victims);
        break;
      default:
        done = random_.OneIn(2) ? ::unlink(AnyBackup().c_str()) == 0 : ReplaceByRename(AnyPage());
        break;
    }
    if (done)
      counts_.done++;
  }

  const std::string& Pick(const std::vector<std::string>& from) {
    return from[random_.Below(from.size())];
  }
  const std::string& AnyPage() { return Pick(scene_.pages); }
  const std::string& AnyBackup() {
    // Pick needs a list that is not empty, so a scene without backups falls back to pages.
    return scene_.backups.empty() ? AnyPage() : Pick(scene_.backups);
  }
  const std::string& AnyVictim() { return Pick(scene_.victim_files); }
  const std::string& AnyFolderBelow() {
    // Index 0 is the top of the site, which stays in place. With four folders this draws index 1,
    // 2 or 3.
    return scene_.folders[1 + random_.Below(scene_.folders.size() - 1)];
  }

  std::string FreshName(const std::string& beside) {
    // The new name lies in the same folder, so a later rename stays within one file system. With
    // the counter at 7, "site/Sub1/Page04.html" gives "site/Sub1/.mut7".
    std::string folder = beside.substr(0, beside.rfind('/'));
    return folder + "/.mut" + std::to_string(next_name_++);
  }

  std::string NewBytes() {
    return "<html><body><p>changed by its owner " + std::to_string(random_.Next()) +
           "</p>\n<a href=\"DOCS.html\">Docs</a>\n<!--counter-->x\n</body></html>\n";
  }

  static bool WriteNew(const std::string& path, const std::string& bytes, int flags) {
    // The page may be a link by now, and O_NOFOLLOW makes the open fail instead of writing through
    // it.
    int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | flags, 0644);
    if (fd < 0)
      return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok;
  }

  // Keeps the inode and empties the file before writing, so a reader can meet an empty or partial
  // page. Without O_CREAT a missing page is a failed step.
  bool RewriteInPlace(const std::string& page) { return WriteNew(page, NewBytes(), O_TRUNC); }

  bool ReplaceByRename(const std::string& name) {
    std::string temp = FreshName(name);
    if (!WriteNew(temp, NewBytes(), O_CREAT | O_EXCL))
      return false;
    if (::rename(temp.c_str(), name.c_str()) == 0)
      return true;
    ::unlink(temp.c_str());
    return false;
  }

  bool SwapForLink(const std::string& name, const std::string& target) {
    std::string temp = FreshName(name);
    if (::symlink(target.c_str(), temp.c_str()) != 0)
      return false;
    // symlink cannot replace an existing name, so the link is made aside and renamed over it. The
    // name is not missing at any moment.
    if (::rename(temp.c_str(), name.c_str()) == 0)
      return true;
    ::unlink(temp.c_str());
    return false;
  }

  // mv dir dir.oldN; ln -s ROOT'S-FOLDER dir
  bool SwapFolderForLink(const std::string& folder) {
    std::string old = folder + ".old" + std::to_string(next_name_++);
    if (::rename(folder.c_str(), old.c_str()) != 0)
      return false;
    // Noted before the link is made, so PutFolderBack can undo the move even if symlink fails.
    moved_away_[folder] = old;
    const std::string target = random_.OneIn(4) ? scene_.victims + "/Sub0" : scene_.victims;
    return ::symlink(target.c_str(), folder.c_str()) == 0;
  }

  bool PutFolderBack(const std::string& folder) {
    auto old = moved_away_.find(folder);
    if (old == moved_away_.end())
      return false;
    struct stat st;
    // A folder cannot be renamed over a link, so the link goes first. lstat looks at the link
    // itself, and anything else under the name is left alone.
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      ::unlink(folder.c_str());
    bool done = ::rename(old->second.c_str(), folder.c_str()) == 0;
    moved_away_.erase(old);
    return done;
  }

  // A link to TARGET made beside NAME, then the two names swapped back and forth, an odd or
  // even number of times.
  bool ExchangeInALoop(const std::string& name, const std::string& target) {
    std::string link = FreshName(name);
    if (::symlink(target.c_str(), link.c_str()) != 0)
      return false;
    size_t times = 1 + random_.Below(400);
    bool done = false;
    for (size_t i = 0; i < times; ++i) {
      // Swaps both names in one atomic step, so both must exist and neither vanishes. After three
      // successful swaps NAME is the link, after four the original again.
      if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0)
        done = true;
    }
    return done;
  }

  const Scene& scene_;
  Random random_;
  MutatorCounts& counts_;
  std::map<std::string, std::string> moved_away_;
  uint64_t next_name_ = 0;
};

}  // namespace

void RunMutator(const Scene& scene, uint64_t seed, int go_fd, MutatorCounts& counts) {
  Mutator(scene, seed, counts).Run(go_fd);
}

}  // namespace mutate
