/*
 * Turns the listed path of a page into an open folder plus a name in it. Find sends a page with a
 * walked root to Below, which steps down from that root without following links, and other pages
 * to Named, which starts at the deepest work folder holding the path and tries the exact spelling
 * before the lowercase one. Folders opened on either way go into one bounded list, looked up by
 * Opened and filled by Keep under the mutex. The walked and work folders are read without that
 * lock, so they have to be complete before threads share the object.
 */
#include "platform/PagePlaces.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "platform/KeptCopies.h"
#include "platform/PathText.h"

namespace platform {

namespace {

// `path` relative to the folder path `top` it begins with; nothing when it does not.
std::optional<std::string> RelativeTo(const std::string& top, const std::string& path) {
  if (top.empty())
    return path;
  // The added "/" makes the match end at a whole name: below "/site", "/site/a/p.html" gives
  // "a/p.html", while "/site2/p.html" does not match. A top of "/" already ends in one.
  const std::string prefix = top.back() == '/' ? top : top + "/";
  if (!path.starts_with(prefix))
    return std::nullopt;
  return path.substr(prefix.size());
}

// Why the folder `name` in `parent` could not be opened on the way to the file `path`.
Error FolderOnTheWayError(const Folder& parent, const std::string& name, const std::string& path,
                          const Error& failed) {
  struct stat st;
  // A link met with O_DIRECTORY and O_NOFOLLOW can give either code, as can a plain file, so errno
  // does not tell them apart. Looking at the name itself, without following it, does.
  if ((failed.code == ENOTDIR || failed.code == ELOOP) &&
      ::fstatat(parent.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    const std::string folder = Join(parent.path(), name);
    if (S_ISLNK(st.st_mode))
      return Error{
          Op::kOpen,
          path,
          ELOOP,
          "the folder " + folder + " on its way is now a symbolic link, which is not followed here",
          {}};
    if (!S_ISDIR(st.st_mode))
      return Error{
          Op::kOpen, path, ENOTDIR, "the folder " + folder + " on its way is no folder now", {}};
  }
  // Reached for other codes, and also when the second look fails or finds a folder there again;
  // then the first failure's code is told without a reason.
  return Error{Op::kOpen, path, failed.code, {}, {}};
}

// A folder path without a trailing "/" (but "/"), "" taken as ".".
std::string PlainFolder(std::string folder) {
  // Stopping at one character keeps "/" whole. FolderOf gives "." for a bare name while the
  // current folder may have the path "", so both must come out as "." to compare equal in
  // FilePathOf.
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  return folder.empty() ? "." : folder;
}

}  // namespace

std::string FilePathOf(const Place& place) {
  // Both parts are compared, since a link can lead to a file of the same name in another folder.
  // If "/site/p.html" was resolved to q.html in "/data", the names differ and the result is
  // "/data/q.html".
  if (NameOf(place.path) == place.name &&
      PlainFolder(FolderOf(place.path)) == PlainFolder(place.folder->path()))
    return place.path;
  return Join(place.folder->path(), place.name);
}

// At least one folder may be kept: Keep drops an entry once the list is full, and with a limit of
// zero it would look for one in an empty list.
PagePlaces::PagePlaces(size_t max_open) : max_open_(max_open ? max_open : 1) {}

void PagePlaces::AddWalked(int index, std::shared_ptr<const Folder> root) {
  const auto at = static_cast<size_t>(index);
  // Indexes skipped by the growth hold null, which FindPlace takes as a page that was named rather
  // than walked.
  if (walked_.size() <= at)
    walked_.resize(at + 1);
  walked_[at] = std::move(root);
}

void PagePlaces::AddWalked(const std::vector<ListedFile>& files) {
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].root_folder) {
      AddWalked(static_cast<int>(i), files[i].root_folder);
      // The root also becomes a work folder, so a named page below it starts from the same open
      // folder. Files sharing a root add it once, as AddWorkFolder passes over a path it has.
      AddWorkFolder(files[i].root_folder);
    }
  }
}

Result<Place> PagePlaces::Find(int index, const std::string& listed, const std::string& lowered) {
  if (kept_ == nullptr)
    return FindPlace(index, listed, lowered);
  // A backup of an earlier page that waits for its page's flush is looked for, and read, where
  // it will be.
  kept_->SettleBeforeFinding(NameOf(listed));
  Result<Place> found = FindPlace(index, listed, lowered);
  // The first settling knows only the listed name. This one takes the folder and name the lookup
  // ended at, which can differ from the listed ones by letter case or by a followed link.
  if (found)
    kept_->SettleBeforeReading(*found.value().folder, found.value().name);
  return found;
}

Result<Place> PagePlaces::FindPlace(int index, const std::string& listed,
                                    const std::string& lowered) {
  const auto at = static_cast<size_t>(index);
  if (index >= 0 && at < walked_.size() && walked_[at])
    return Below(walked_[at], listed);
  return Named(listed, lowered);
}

Result<Place> PagePlaces::Below(const std::shared_ptr<const Folder>& top, const std::string& path) {
  const std::optional<std::string> relative = RelativeTo(top->path(), path);
  if (!relative)
    return Error{Op::kOpen, path, EINVAL, "it is not below " + top->path(), {}};
  // "a/b/p.html" splits into the folder "a/b" and the name "p.html". Without a "/" the folder is
  // empty, for which FolderBelow gives the top itself.
  const size_t slash = relative->rfind('/');
  const std::string folder = slash == std::string::npos ? "" : relative->substr(0, slash);
  const std::string name = relative->substr(slash == std::string::npos ? 0 : slash + 1);
  // A path ending in "/", "." or ".." leads to a folder, not to a file with a name in one.
  if (name.empty() || name == "." || name == "..")
    return ErrorOf(Op::kOpen, path, EISDIR);
  Result<std::shared_ptr<const Folder>> opened = FolderBelow(top, folder);
  if (!opened) {
    Error e = opened.error();
    // FolderBelow's errors name just a part of the way, so the page's whole path is put in for the
    // caller.
    e.path = path;
    return e;
  }
  return Place{std::move(opened).value(), name, path};
}

Result<std::shared_ptr<const Folder>> PagePlaces::FolderBelow(
    const std::shared_ptr<const Folder>& top, const std::string& relative) {
  if (relative.empty())
    return top;
  if (std::shared_ptr<const Folder> known = Opened(top, relative, false))
    return known;
  // One name at a time, as OpenFolderBelow goes, so that a folder on the way that is not one
  // any more is named.
  std::shared_ptr<const Folder> folder = top;
  for (const std::string& name : NamesOf(relative)) {
    if (name == ".")
      continue;
    const std::string path = Join(folder->path(), name);
    // O_NOFOLLOW does not stop "..", which is no link, so it is refused here; otherwise the walk
    // could climb out of the top folder.
    if (name == "..")
      return Error{Op::kOpen, path, EINVAL, "it leaves the folder", {}};
    // O_NOFOLLOW guards only the last name of a path, which is why a single name is opened per
    // call, from the descriptor of the folder before it.
    const int fd =
        ::openat(folder->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      return FolderOnTheWayError(*folder, name, relative, ErrorOf(Op::kOpen, path, errno));
    folder = std::make_shared<const Folder>(fd, path);
  }
  Keep(top, relative, false, folder);
  return folder;
}

long PagePlaces::opens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opens_;
}

void PagePlaces::AddWorkFolder(std::shared_ptr<const Folder> folder) {
  const std::string normal = NormalPath(folder->path().empty() ? "." : folder->path());
  // The folder added first stays for a given normal path. Comparing normal forms makes "/site/"
  // and "/site/x/.." the same folder.
  for (const WorkFolder& w : work_)
    if (w.normal == normal)
      return;
  work_.push_back({std::move(folder), normal});
}

Status PagePlaces::AddWorkFolder(const std::string& path) {
  Result<Folder> opened = OpenNamedFolder(path);
  if (!opened)
    return opened.error();
  AddWorkFolder(std::make_shared<const Folder>(std::move(opened).value()));
  return {};
}

namespace {

bool IsMissing(const Error& e) {
  // An error that carries its own reason does not count, so Named hands it to the caller instead
  // of trying the lowercase path.
  return e.code == ENOENT && e.why.empty();
}

}  // namespace

Result<Place> PagePlaces::Named(const std::string& listed, const std::string& lowered) {
  // The deepest folder the run works in that holds the path, if any.
  const std::string normal = NormalPath(listed);
  const WorkFolder* holder = nullptr;
  for (const WorkFolder& w : work_) {
    // Folders that hold the same path lie within one another, so the longest is the deepest: for
    // "/site/a/p.html", "/site/a" wins over "/site".
    if (IsBelow(normal, w.normal) && (holder == nullptr || w.normal.size() > holder->normal.size()))
      holder = &w;
  }
  std::shared_ptr<const Folder> start;
  std::string relative = listed, lowered_relative = lowered;
  if (holder != nullptr) {
    start = holder->folder;
    // The lowercase path has the same shape: its part below the folder is as long.
    const size_t below = holder->normal == "/" ? 1 : holder->normal.size() + 1;
    const std::string lowered_normal = NormalPath(lowered);
    // With the folder "/site", `below` is 6, and "/site/a/P.html" leaves "a/P.html". "/" already
    // ends in its slash, hence 1 there.
    relative = normal.substr(below);
    // If the lengths differ, the same cut could fall inside a name, so the spelling as listed
    // serves for the second try too.
    lowered_relative =
        lowered_normal.size() == normal.size() ? lowered_normal.substr(below) : relative;
  } else {
    Result<std::shared_ptr<const Folder>> top = Top(listed);
    if (!top)
      return top.error();
    start = std::move(top).value();
  }
  Result<Place> exact = NamedExactly(start, relative, listed);
  // The exact spelling wins whenever it is there. Just a plain missing name leads on to the lookup
  // regardless of case; a refused link or a denied folder ends the search with its own error.
  if (exact || !IsMissing(exact.error()))
    return exact;
  return ReachNamed(start, lowered_relative, {.shown = lowered, .fold_case = &listings_});
}

Result<std::shared_ptr<const Folder>> PagePlaces::Top(const std::string& path) {
  const bool absolute = path.starts_with('/');
  // The lock is held through the opening, so threads that come together share one folder. A failed
  // opening leaves the slot null, and the next call tries again.
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<const Folder>& top = absolute ? top_ : here_;
  if (!top) {
    Result<Folder> opened = OpenFolderFollowingLinks(absolute ? "/" : "");
    if (!opened)
      return ErrorOf(Op::kOpen, path, opened.error().code);
    top = std::make_shared<const Folder>(std::move(opened).value());
  }
  return top;
}

Result<Place> PagePlaces::NamedExactly(const std::shared_ptr<const Folder>& start,
                                       const std::string& relative, const std::string& listed) {
  const size_t slash = relative.rfind('/');
  const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  // Without a folder part there is nothing to keep open, and a last name that is empty, "." or
  // ".." is not a file in the folder before it; such paths are walked whole.
  if (slash == std::string::npos || name.empty() || name == "." || name == "..")
    return ReachNamed(start, relative, {listed});
  Result<std::shared_ptr<const Folder>> folder =
      NamedFolder(start, relative.substr(0, slash), listed);
  if (!folder)
    return folder.error();
  return ReachNamed(folder.value(), name, {listed});
}

// The folder `relative` below `start`, reached as ReachNamed reaches a file and opened once
// while the run is in it (each page of a folder then costs one walk of its last name).
Result<std::shared_ptr<const Folder>> PagePlaces::NamedFolder(
    const std::shared_ptr<const Folder>& start, const std::string& relative,
    const std::string& listed) {
  if (std::shared_ptr<const Folder> known = Opened(start, relative, true))
    return known;
  Result<Place> place = ReachNamed(start, relative, {listed});
  if (!place)
    return place.error();
  const Place& at = place.value();
  int fd =
      ::openat(at.folder->fd(), at.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool readable = true;
  if (fd < 0 && errno == EACCES) {
    // O_PATH needs no read permission on the folder itself, and its descriptor can still be the
    // base for openat and fstatat. The folder is marked as not readable because it cannot be
    // listed.
    fd = ::openat(at.folder->fd(), at.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    readable = false;
  }
  if (fd < 0)
    return ErrorOf(Op::kOpen, listed, errno);
  auto folder = std::make_shared<const Folder>(fd, Join(at.folder->path(), at.name), readable);
  Keep(start, relative, true, folder);
  return folder;
}

std::shared_ptr<const Folder> PagePlaces::Opened(const std::shared_ptr<const Folder>& top,
                                                 const std::string& relative, bool named) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (OpenedFolder& o : below_) {
    // The top is compared as an object, not by path; the entry holds it, so its address cannot
    // pass to another folder meanwhile. `named` keeps the two kinds apart, since a named folder
    // may have been reached through links that a walk refuses.
    if (o.top == top && o.named == named && o.relative == relative) {
      o.last_use = ++clock_;
      return o.folder;
    }
  }
  return nullptr;
}

void PagePlaces::Keep(const std::shared_ptr<const Folder>& top, const std::string& relative,
                      bool named, std::shared_ptr<const Folder> folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++opens_;
  // Room is made before the new entry goes in, so the list never grows past max_open_. The entry
  // dropped gives up just its own share: a place that still holds the folder keeps it alive.
  if (below_.size() >= max_open_) {
    auto oldest = std::min_element(
        below_.begin(), below_.end(),
        [](const OpenedFolder& a, const OpenedFolder& b) { return a.last_use < b.last_use; });
    below_.erase(oldest);
  }
  below_.push_back({top, relative, named, std::move(folder), ++clock_});
}

}  // namespace platform
