/*
 * Finds a named file by walking its path one name at a time over open folders, then opens or reads
 * it from the folder it ended in. NamedWalk keeps a queue of names still to take: a folder moves
 * the walk down, and a link that may be followed puts its target's names at the front of the
 * queue. The result is a Place, whose folder stays open, so later calls work on that folder even
 * if its path leads elsewhere by then. The functions after the walk choose where it starts, retry
 * regardless of letter case, or use the finished place.
 */
#include "platform/Place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <vector>

#include "platform/Fd.h"
#include "platform/FolderHandles.h"
#include "platform/PathText.h"
#include "platform/TestPause.h"

namespace platform {

// The sibling shares the open folder, and only the last name of the shown path changes: "p.bak"
// beside "/site/p.html" is shown as "/site/p.bak".
Place Place::Sibling(const std::string& sibling_name) const {
  const size_t slash = path.rfind('/');
  return {folder, sibling_name,
          slash == std::string::npos ? sibling_name : path.substr(0, slash + 1) + sibling_name};
}

bool MayFollowLink(const struct stat& link, const struct stat& holder, uid_t euid) {
  if (link.st_uid == euid)
    return true;
  // Root's links count only in a root-owned folder that nobody else can write to. Mode 0755 has
  // neither write bit and passes; a folder like /tmp with 1777 has both, so a link there must be
  // the user's own.
  return link.st_uid == 0 && holder.st_uid == 0 && (holder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace {

constexpr const char* kLinkNotFollowedHere = "it is a symbolic link, which is not followed here";

// Links followed on the way to one named file at most, as the kernel's own limit.
constexpr int kMaxLinksFollowed = 40;

// The path of the folder above the folder at `path` ("" for the current one).
std::string ParentPath(const std::string& path) {
  if (path.empty())
    return "..";
  if (path == "/")
    return path;
  // Once a relative path has climbed above its start, another ".." has to be added: ".." becomes
  // "../..", as its parent cannot be had by cutting text.
  if (path == ".." || path.ends_with("/.."))
    return path + "/..";
  const std::string parent = FolderOf(path);
  return parent == "." ? "" : parent;
}

// A name still to be taken on the way, and whether it is one of the path as named (rather than
// of a link's target), so that the path the file is known by can be told.
struct Step {
  std::string name;
  bool named = false;
};

// The walk of ReachNamed: the folder it is in, that folder's path, and the path as named so far.
class NamedWalk {
 public:
  // folder_ is declared first, so it is set before path_ and named_ read from it; `start` is
  // already moved from by then.
  NamedWalk(std::shared_ptr<const Folder> start, const NamedLookup& how)
      : folder_(std::move(start)), path_(folder_->path()), named_(folder_->path()), how_(how) {}

  Result<Place> Reach(const std::string& relative) {
    for (const std::string& name : NamesOf(relative))
      steps_.push_back({name, true});
    // A path without names, such as "/", has no file to reach.
    if (steps_.empty())
      return ErrorOf(Op::kOpen, how_.shown, EISDIR);
    while (!steps_.empty()) {
      Step step = std::move(steps_.front());
      steps_.pop_front();
      if (Status taken = Take(step); !taken)
        return taken.error();
      // When case is folded, the path is told with the names as found on disk: "a/page.html" that
      // matched "Page.html" comes back with the capital. Otherwise the caller's own text is kept.
      if (done_)
        return Place{folder_, last_, how_.fold_case ? named_ : how_.shown};
    }
    return ErrorOf(Op::kOpen, how_.shown, EISDIR);  // the path ended in "." or ".."
  }

 private:
  Error Failed(int code, std::string why = {}) const {
    return Error{Op::kOpen, how_.shown, code, std::move(why), {}};
  }

  Status Take(const Step& step) {
    if (step.name == ".")
      return {};
    if (step.name == "..")
      return Up(step);
    Result<std::string> name = NameThere(step.name);
    if (!name)
      return name.error();
    struct stat st;
    if (::fstatat(folder_->fd(), name.value().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return Failed(errno);
    // Done before a link is followed, so the known path holds the link's name. The names of its
    // target come in with `named` false and stay out.
    if (step.named)
      named_ = Join(named_, name.value());
    // Steps still waiting mean the link stands for a folder on the way, and Follow decides about
    // it whatever follow_last says. A link at the end is itself the result when follow_last is
    // off.
    if (S_ISLNK(st.st_mode) && (how_.follow_last || !steps_.empty()))
      return Follow(name.value());
    if (steps_.empty()) {
      last_ = name.value();
      done_ = true;
      return {};
    }
    return Down(name.value());
  }

  // The name as it is in the folder: `name` itself when the folder holds it, else, when told
  // to match regardless of case, the one name of the folder that matches it.
  Result<std::string> NameThere(const std::string& name) {
    struct stat st;
    // Only a missing name is matched regardless of case. After another failure the name is
    // returned as it is, and Take's own look at it meets and reports the error.
    if (how_.fold_case == nullptr ||
        ::fstatat(folder_->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
      return name;
    std::vector<std::string> matches = how_.fold_case->Matching(*folder_, name);
    if (matches.empty())
      return Failed(ENOENT);
    // Picking one of several matches would be a guess, so all are listed. The code is 0 rather
    // than ENOENT, so callers do not take this for a missing file.
    if (matches.size() > 1) {
      std::string names;
      for (const std::string& m : matches)
        names += (names.empty() ? "" : ", ") + Join(path_, m);
      return Error{Op::kOpen, how_.shown, 0, "ambiguous letter case",
                   ": several files match it regardless of case: " + names};
    }
    return matches.front();
  }

  Status Down(const std::string& name) {
    const std::string path = Join(path_, name);
    int fd = ::openat(folder_->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool readable = true;
    if (fd < 0 && errno == EACCES) {
      // A folder we may pass through but not list is still worked in by its descriptor.
      fd = ::openat(folder_->fd(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      readable = false;
    }
    if (fd < 0) {
      if (errno == ELOOP)
        return Failed(errno, "the folder " + path +
                                 " on its way is now a symbolic link, which "
                                 "is not followed here");
      return Failed(errno);
    }
    folder_ = std::make_shared<const Folder>(fd, path, readable);
    path_ = path;
    return {};
  }

  Status Up(const Step& step) {
    // ".." is asked of the open folder, so after a followed link the walk climbs from where the
    // link led, not from where it stood.
    const int fd = ::openat(folder_->fd(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      return Failed(errno);
    path_ = ParentPath(path_);
    // The ".." is kept in the known path instead of cutting the name before it: that name may be a
    // link, and the cut would then name another folder.
    if (step.named)
      named_ = Join(named_, "..");
    folder_ = std::make_shared<const Folder>(fd, path_);
    return {};
  }

  // Follows the link `name` of the folder when MayFollowLink allows it: the link is opened
  // itself, and its owner and target are taken from the open link.
  Status Follow(const std::string& name) {
    const std::string link_path = Join(path_, name);
    // O_PATH with O_NOFOLLOW opens the link itself. The type, owner and target below all come from
    // this one descriptor, so a link put in its place meanwhile cannot pass with another's owner.
    Fd link(::openat(folder_->fd(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat link_st, holder_st;
    if (link.get() < 0 || ::fstat(link.get(), &link_st) != 0 ||
        ::fstat(folder_->fd(), &holder_st) != 0)
      return Failed(errno);
    if (!how_.follow_links)
      return Failed(ELOOP, steps_.empty() ? kLinkNotFollowedHere
                                          : "the folder " + link_path +
                                                " on its way is a symbolic link, which is not "
                                                "followed here");
    // Take saw a link at this name, so anything else here means that it changed between the two
    // calls.
    if (!S_ISLNK(link_st.st_mode))
      return Failed(ELOOP, "the symbolic link " + link_path + " on its way was swapped meanwhile");
    if (!MayFollowLink(link_st, holder_st, ::geteuid()))
      return Failed(EPERM, "the symbolic link " + link_path +
                               " on its way belongs to another "
                               "user (uid " +
                               std::to_string(link_st.st_uid) + "), which is not followed here");
    // The fortieth link is still followed and the next one fails. The count runs over the whole
    // walk, so links that lead to each other come to an end.
    if (++links_ > kMaxLinksFollowed)
      return Failed(ELOOP);
    std::string target(PATH_MAX, '\0');
    // With an empty path, readlinkat reads the link the descriptor stands for. It returns a length
    // and writes no ending zero, hence the resize below.
    const ssize_t n = ::readlinkat(link.get(), "", target.data(), target.size());
    if (n < 0)
      return Failed(errno);
    target.resize(static_cast<size_t>(n));
    std::vector<std::string> names = NamesOf(target);
    // Pushed to the front from last to first, so they come out in order: target "x/y" with "c"
    // still waiting gives x, y, c.
    for (auto it = names.rbegin(); it != names.rend(); ++it)
      steps_.push_front({*it, false});
    // A relative target starts at the folder that holds the link, which the walk is still in. Just
    // an absolute one moves it to "/".
    if (target.starts_with('/'))
      return Restart();
    return {};
  }

  Status Restart() {
    Result<Folder> top = OpenFolderFollowingLinks("/");
    if (!top)
      return Failed(top.error().code);
    folder_ = std::make_shared<const Folder>(std::move(top).value());
    path_ = "/";
    return {};
  }

  std::shared_ptr<const Folder> folder_;
  std::string path_;   // the path of folder_
  std::string named_;  // the path as named so far, its names as found
  // A reference, so the lookup must outlive the walk; ReachNamed builds and finishes the walk in
  // one expression.
  const NamedLookup& how_;
  std::deque<Step> steps_;
  std::string last_;
  bool done_ = false;
  int links_ = 0;
};

}  // namespace

Result<Place> ReachNamed(const std::shared_ptr<const Folder>& start, const std::string& relative,
                         const NamedLookup& how) {
  return NamedWalk(start, how).Reach(relative);
}

namespace {

Result<std::shared_ptr<const Folder>> TopFor(const std::string& path) {
  Result<Folder> top = OpenFolderFollowingLinks(path.starts_with('/') ? "/" : "");
  // The error names the path that was asked for, not the "/" or current folder that failed to
  // open.
  if (!top)
    return ErrorOf(Op::kOpen, path, top.error().code);
  return std::make_shared<const Folder>(std::move(top).value());
}

bool IsMissing(const Error& e) {
  return e.code == ENOENT && e.why.empty();
}

}  // namespace

Result<Place> PlaceOfNamedFile(const std::string& path) {
  Result<std::shared_ptr<const Folder>> top = TopFor(path);
  if (!top)
    return top.error();
  return ReachNamed(top.value(), path, {path});
}

Result<Folder> OpenNamedFolder(const std::string& path) {
  // "/" and the empty path have no names, for which ReachNamed would fail with EISDIR, so they are
  // opened directly.
  if (NamesOf(path).empty())
    return OpenFolderFollowingLinks(path.starts_with('/') ? "/" : "");
  Result<std::shared_ptr<const Folder>> top = TopFor(path);
  if (!top)
    return top.error();
  Result<Place> place = ReachNamed(top.value(), path, {path});
  if (!place)
    return place.error();
  const int fd = ::openat(place.value().folder->fd(), place.value().name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return ErrorOf(Op::kOpen, path, errno);
  // The folder keeps the path as the caller wrote it, even when a link on the way led elsewhere.
  return Folder(fd, path);
}

Result<Place> PlaceOfListedName(std::shared_ptr<const Folder> start, const std::string& relative,
                                const std::string& lowered_relative, const std::string& listed,
                                const std::string& lowered, FolderListings* listings,
                                bool follow_last) {
  if (!start) {
    Result<std::shared_ptr<const Folder>> top = TopFor(listed);
    if (!top)
      return top.error();
    start = std::move(top).value();
  }
  Result<Place> exact = ReachNamed(start, relative, {.shown = listed, .follow_last = follow_last});
  // A second walk with the lowercase names follows only a plain missing file; the exact spelling
  // and other errors are final.
  if (exact || !IsMissing(exact.error()))
    return exact;
  // Serves this call alone when the caller has no listings to share; the walk is over before it
  // goes away.
  FolderListings own;
  return ReachNamed(start, lowered_relative,
                    {.shown = lowered,
                     .fold_case = listings != nullptr ? listings : &own,
                     .follow_last = follow_last});
}

int OpenPlacedForReading(const Place& place) {
  // O_NONBLOCK keeps the open from waiting for a writer on a named pipe, and O_NOCTTY keeps a
  // terminal from becoming the process's own. A link at the name fails with ELOOP, which
  // ReadPlaced explains.
  return ::openat(place.folder->fd(), place.name.c_str(),
                  O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
}

Status ReadPlaced(const Place& place, std::string& bytes, FileStamp* stamp, Reading reading) {
  const int fd = OpenPlacedForReading(place);
  if (fd < 0) {
    if (errno == ELOOP)
      return Error{
          Op::kOpen, place.path, ELOOP, "it is a symbolic link, which is not followed here", {}};
    return ErrorOf(Op::kOpen, place.path, errno);
  }
  Status read = ReadOpenedAskingAttributes(fd, place.path, bytes, stamp, reading);
  if (read)
    PauseAt(PausePoint::kRead, place.path);
  return read;
}

bool HoldsFolder(const Place& place) {
  struct stat st;
  // A link to a folder does not count, nor does a name that cannot be looked at.
  return ::fstatat(place.folder->fd(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode);
}

std::string PathThroughFolder(const Place& place) {
  // For calls that take only a path: the kernel resolves it through the descriptor, whatever the
  // folder's own path leads to now. It holds just in this process and while the folder stays open.
  return "/proc/self/fd/" + std::to_string(place.folder->fd()) + "/" + place.name;
}

Result<Place> PlaceOfName(const std::string& path, FolderHandles* folders) {
  const std::string name = NameOf(path);
  // The last name must be one that a file can have in its folder; links are not looked at here, so
  // the name may not exist yet.
  if (name.empty() || name == "." || name == "..")
    return ErrorOf(Op::kOpen, path, EISDIR);
  const std::string folder_path = FolderOf(path);
  if (folders != nullptr) {
    std::shared_ptr<const Folder> folder = folders->Open(folder_path);
    if (!folder)
      return ErrorOf(Op::kOpen, path, errno);
    return Place{std::move(folder), name, path};
  }
  Result<Folder> opened = OpenFolderToSaveIn(folder_path);
  if (!opened)
    return ErrorOf(Op::kOpen, path, opened.error().code);
  return Place{std::make_shared<const Folder>(std::move(opened).value()), name, path};
}

}  // namespace platform
