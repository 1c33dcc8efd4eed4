// A file reached one name at a time: the folder that holds it, held open, and its name there.
// Whatever is done to the file by its place (read, save, backup, the check that it is still as
// read) follows no symbolic link at the name, and a folder on the way that is swapped for a
// link later is not followed either: the place keeps the folder that was opened.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/CasePaths.h"
#include "platform/Folder.h"
#include "platform/ReadFile.h"
#include "platform/Result.h"

namespace platform {

class FolderHandles;

struct Place {
  std::shared_ptr<const Folder> folder;
  std::string name;  // one name, no slash
  std::string path;  // how the file was named, for messages

  // The file `sibling_name` in the same folder, named for messages beside this one.
  Place Sibling(const std::string& sibling_name) const;
};

// Whether a symbolic link met on the way to a file the user named may be followed: it belongs
// to the user the program runs as (`euid`), or it is root's in a folder of root's that no other
// user may write in (a link of the system's own, such as /lib), which no other user can have
// put there. Any other link may have been put in place by another user to lead the run out of
// the tree, and is refused. `link` and `holder` are the link's status and its folder's.
bool MayFollowLink(const struct stat& link, const struct stat& holder, uid_t euid);

// How ReachNamed looks a name up.
struct NamedLookup {
  std::string shown;  // the path as named, for messages and as the place's path
  // When given, a name that is missing as it is matched regardless of ASCII case among the
  // names of its folder (one match taken, several an error naming them), and the place's path
  // is `shown`'s folders as matched.
  FolderListings* fold_case = nullptr;
  // False: no symbolic link is followed at all (for a file the user did not name, such as a
  // style sheet a page links to).
  bool follow_links = true;
  // False: a symbolic link at the last name is the file reached, as a rename takes it.
  bool follow_last = true;
};

// The place of the file `relative` below the open folder `start`, reached one name at a time:
// a symbolic link on the way, the last name included, is followed only when MayFollowLink
// allows it (resolved by its open descriptor, so that the link looked at is the link
// followed), and is refused naming it otherwise; ".." in a link's target goes up from the
// folder the link is in. Fails with Op::kOpen naming `how.shown`.
Result<Place> ReachNamed(const std::shared_ptr<const Folder>& start, const std::string& relative,
                         const NamedLookup& how);

// The place of a file the user named by `path`, reached by ReachNamed from the current folder
// (or "/" for an absolute path), so that a page named by the user may be a link of the user's
// own, and from then on the file is reached only by its place. Fails with Op::kOpen naming
// `path`.
Result<Place> PlaceOfNamedFile(const std::string& path);

// Opens the folder at `path` as PlaceOfNamedFile reaches a file: each symbolic link on its way
// followed only when MayFollowLink allows it. Fails with Op::kOpen naming `path`.
Result<Folder> OpenNamedFolder(const std::string& path);

// The place of the file a case-insensitive file system would open for `listed`, whose ASCII
// lowercase form is `lowered` (as ResolveCaseInsensitive finds it), reached by ReachNamed from
// `start` (null: from the top, as PlaceOfNamedFile): `relative` as it is, else
// `lowered_relative` matched regardless of case. `follow_last` as in NamedLookup.
Result<Place> PlaceOfListedName(std::shared_ptr<const Folder> start, const std::string& relative,
                                const std::string& lowered_relative, const std::string& listed,
                                const std::string& lowered, FolderListings* listings,
                                bool follow_last = true);

// Opens the file at `place` for reading, following no link at its name (a link fails with
// ELOOP): the descriptor, or -1 with errno set.
int OpenPlacedForReading(const Place& place);

// Reads the file at `place` whole, as ReadFileInto reads (`stamp` taken from the open file),
// following no symbolic link at its name. Fails with Op::kOpen naming place.path.
Status ReadPlaced(const Place& place, std::string& bytes, FileStamp* stamp = nullptr,
                  Reading reading = Reading::kWhole);

// Whether the name at `place` holds a folder (not a link to one).
bool HoldsFolder(const Place& place);

// A path that reaches the file at `place` through its open folder (for calls that take only a
// path and do not follow a link at its last name, such as lgetxattr).
std::string PathThroughFolder(const Place& place);

// The place of the last name of `path` itself: its folder is reached by path (symbolic links
// on the way followed), the last name is not resolved, so that a link there stays a link to be
// refused. The folder comes from `folders` when given. Fails with Op::kOpen naming `path`.
Result<Place> PlaceOfName(const std::string& path, FolderHandles* folders = nullptr);

}  // namespace platform
