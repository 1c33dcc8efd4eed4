// Where a run finds its pages, each as a place (Place.h): the open folder that holds it and its
// name there, so that what the run reads and saves is the file it found, whatever another
// program swaps in on its path meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CasePaths.h"
#include "platform/Folder.h"
#include "platform/FolderHandles.h"
#include "platform/FolderWalk.h"
#include "platform/Place.h"
#include "platform/Result.h"

namespace platform {

class KeptCopies;

// A page found by a folder walk is reached from the folder the user named, as the walk opened
// it, one name at a time and following no symbolic link. A page named by the user (a PATH that
// is a file, a list line) is found regardless of letter case, as ResolveCaseInsensitive finds
// it, from the folder the run works in that holds it (Named); it may be a link of the user's
// own. The folders below a walked folder are
// opened once each while the run is in them (at most `max_open` are kept open), and so are the
// folders of named pages. Safe to share between threads once the walked pages are added.
class PagePlaces {
 public:
  explicit PagePlaces(size_t max_open = FolderHandles::kDefaultMaxOpen);
  PagePlaces(const PagePlaces&) = delete;
  PagePlaces& operator=(const PagePlaces&) = delete;

  // For the time of a run: the backups it keeps that wait in `kept` for their pages' flush
  // (KeptCopies.h) are put in place before a name one waits at is looked for (Find), so that
  // the page found is the one a run that put each backup in place at once would find.
  class KeptCopiesFor {
   public:
    KeptCopiesFor(PagePlaces& places, KeptCopies* kept) : places_(places) { places_.kept_ = kept; }
    ~KeptCopiesFor() { places_.kept_ = nullptr; }
    KeptCopiesFor(const KeptCopiesFor&) = delete;
    KeptCopiesFor& operator=(const KeptCopiesFor&) = delete;

   private:
    PagePlaces& places_;
  };

  // Page `index` of the run was found by a walk of the open folder `root`.
  void AddWalked(int index, std::shared_ptr<const Folder> root);
  // Each of `files` (page i of the run is files[i]) that a walk found.
  void AddWalked(const std::vector<ListedFile>& files);

  // The place of page `index`, listed as `listed`, whose ASCII lowercase form is `lowered`:
  // below its walked folder when a walk found it there, else as Named finds it. Fails with
  // Op::kOpen naming the path.
  Result<Place> Find(int index, const std::string& listed, const std::string& lowered);

  // The file at `path`, which begins with the path of the open folder `top`, reached from `top`
  // one name at a time, following no symbolic link. A folder on the way that is not a folder
  // (a link swapped in, say) fails with the reason, naming `path`.
  Result<Place> Below(const std::shared_ptr<const Folder>& top, const std::string& path);

  // A folder the run works in (the site root, a folder named): a page named below it is
  // reached from it, as opened now, rather than by its path from the top.
  void AddWorkFolder(std::shared_ptr<const Folder> folder);
  // The same for the folder at `path`, opened by OpenNamedFolder (Place.h).
  Status AddWorkFolder(const std::string& path);

  // The file a case-insensitive file system would open for `listed` (ResolveCaseInsensitive),
  // reached by ReachNamed (Place.h): from the deepest folder the run works in that holds it,
  // else from the top (the current folder for a relative path), each symbolic link on the way
  // followed only when MayFollowLink allows it. A name matched regardless of case is looked up
  // in its folder's listing, read once per run.
  Result<Place> Named(const std::string& listed, const std::string& lowered);

  FolderListings& listings() { return listings_; }
  // How many times a folder below a walked one, or holding a named page, was opened.
  long opens() const;

 private:
  struct OpenedFolder {
    std::shared_ptr<const Folder> top;
    std::string relative;
    bool named = false;  // reached as a named page's folder (ReachNamed), else as a walk's
    std::shared_ptr<const Folder> folder;
    std::uint64_t last_use = 0;
  };
  struct WorkFolder {
    std::shared_ptr<const Folder> folder;
    std::string normal;  // its path, absolute and lexically normal
  };

  Result<std::shared_ptr<const Folder>> FolderBelow(const std::shared_ptr<const Folder>& top,
                                                    const std::string& relative);
  Result<std::shared_ptr<const Folder>> Top(const std::string& path);
  Result<Place> NamedExactly(const std::shared_ptr<const Folder>& start,
                             const std::string& relative, const std::string& listed);
  Result<std::shared_ptr<const Folder>> NamedFolder(const std::shared_ptr<const Folder>& start,
                                                    const std::string& relative,
                                                    const std::string& listed);
  // The folder kept open for `relative` below `top`, or null; and the one to keep (the least
  // recently used one closed beyond max_open_).
  std::shared_ptr<const Folder> Opened(const std::shared_ptr<const Folder>& top,
                                       const std::string& relative, bool named);
  void Keep(const std::shared_ptr<const Folder>& top, const std::string& relative, bool named,
            std::shared_ptr<const Folder> folder);
  Result<Place> FindPlace(int index, const std::string& listed, const std::string& lowered);

  KeptCopies* kept_ = nullptr;  // set before the run's threads start, for its time
  std::vector<std::shared_ptr<const Folder>> walked_;  // by page index; null for a named page
  std::vector<WorkFolder> work_;                       // set before the run's threads start
  FolderListings listings_;
  mutable std::mutex mutex_;                  // guards the five below
  std::shared_ptr<const Folder> top_, here_;  // "/" and the current folder, once opened
  std::vector<OpenedFolder> below_;
  std::uint64_t clock_ = 0;
  long opens_ = 0;
  size_t max_open_;
};

// The path of the file at `place` itself: `place.path`, unless that named a symbolic link the
// place was resolved from; then the path of the file the link led to (its folder's path and
// its name), so that what is kept beside the file (a backup) is kept beside it there.
std::string FilePathOf(const Place& place);

}  // namespace platform
