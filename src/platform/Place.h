// A file reached one name at a time: the folder that holds it, held open, and its name there.
// Whatever is done to the file by its place (read, save, backup, the check that it is still as
// read) follows no symbolic link at the name, and a folder on the way that is swapped for a
// link later is not followed either: the place keeps the folder that was opened.
#pragma once

#include <memory>
#include <string>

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

// The place of a file the user named by `path`: the path is resolved once, symbolic links
// followed (the last name included: a page named by the user may be a link), and from then on
// the file is reached only by its place. The folder comes from `folders` when given, opened
// once per folder. Fails with Op::kOpen naming `path`.
Result<Place> PlaceOfNamedFile(const std::string& path, FolderHandles* folders = nullptr);

// Opens the file at `place` for reading, following no link at its name (a link fails with
// ELOOP): the descriptor, or -1 with errno set.
int OpenPlacedForReading(const Place& place);

// Reads the file at `place` whole, as ReadFileInto reads (`stamp` taken from the open file),
// following no symbolic link at its name. Fails with Op::kOpen naming place.path.
Status ReadPlaced(const Place& place, std::string& bytes, FileStamp* stamp = nullptr,
                  Reading reading = Reading::kWhole);

// A path that reaches the file at `place` through its open folder (for calls that take only a
// path and do not follow a link at its last name, such as lgetxattr).
std::string PathThroughFolder(const Place& place);

// The place of the last name of `path` itself: its folder is reached by path (symbolic links
// on the way followed), the last name is not resolved, so that a link there stays a link to be
// refused. The folder comes from `folders` when given. Fails with Op::kOpen naming `path`.
Result<Place> PlaceOfName(const std::string& path, FolderHandles* folders = nullptr);

}  // namespace platform
