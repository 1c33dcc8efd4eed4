// Resolves local references against the file system, letter case and all, the way a web
// server on a case-sensitive file system would.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "check/Reference.h"
#include "platform/PathText.h"

namespace check {

enum class Outcome { kFound, kMissing, kCaseMismatch, kOutsideRoot };

struct Resolution {
  Outcome outcome = Outcome::kMissing;
  // The absolute path looked for ("/" at the end for a folder); for kOutsideRoot, where the
  // reference leads above the root.
  std::string target;
  std::string actual;  // kCaseMismatch: the file that matches when letter case is ignored
};

// Where a page's relative references start: its own folder, or where its <base href> leads.
struct BaseFolder {
  std::string folder;  // for a page under the root, never above the root
  // For a page under the root whose base climbs above the root: where the base leads. Its
  // relative references are then outside the root, and no file there is looked at.
  std::optional<std::string> above_root;
};

// The base that the <base href> `value` gives a page in `page_folder` (absolute, lexically
// normal); nothing when it leads off the site (a URL with a scheme), so that the page's
// references are not local any more. A base that climbs above the root is held at the root,
// as a browser holds a URL at the server's root, and keeps where it leads in `above_root`.
std::optional<BaseFolder> BaseOf(const std::string& page_folder, const std::string& root,
                                 std::string_view value);

// Resolves references against the file system. Each folder is read once (one readdir) and
// kept with an index of its names and of their lowercase forms, so that no reference costs a
// system call of its own; each resolved path is remembered too.
class Resolver {
 public:
  // `root`: the folder that "/" stands for. Paths here are absolute and lexically normal.
  explicit Resolver(std::string root);
  ~Resolver();

  // Resolves `ref` found in a page in `page_folder`. A reference relative to a page under the
  // root that climbs above the root is kOutsideRoot: a server could not serve it from the
  // site. The result stays valid as long as the resolver.
  const Resolution& Resolve(const std::string& page_folder, const LocalReference& ref);
  // Resolves `ref` as found in a page with the base `base`: as Resolve from base.folder, except
  // that a relative reference through a base above the root is kOutsideRoot (where it leads
  // from there) without looking at any file.
  const Resolution& Resolve(const BaseFolder& base, const LocalReference& ref);

  // How `name` stands in `folder`: there exactly, or in one or in several other letter cases,
  // or not at all. Only folders count when `want_folder`.
  enum class Match { kExact, kOtherCase, kSeveral, kNone };
  Match MatchName(const std::string& folder, const std::string& name, bool want_folder,
                  std::string* actual);
  // Reads the folder now, so that its case collisions are known.
  void Note(const std::string& folder) { Listing(folder); }
  // Every folder read so far, in byte order, with each group of names in it that differ only
  // in letter case.
  std::vector<std::pair<std::string, std::vector<std::string>>> CaseCollisions() const;

  const std::string& root() const { return root_; }

  // Resolves as if `renames` had been made, in order: each an absolute, lexically normal path
  // and its new name in the same folder, both as they stand when that rename comes (the
  // folders below a renamed folder are renamed before it). Every folder is then listed as it
  // will stand: its new path lists the old folder on disk, with the renamed entries under
  // their new names. To be called before anything is resolved.
  void Pretend(std::vector<std::pair<std::string, std::string>> renames);

  // How many times a folder has been read (opendir) so far.
  size_t FoldersRead() const { return folders_read_; }

 private:
  struct Folder;
  const Folder& Listing(const std::string& path);
  Resolution Walk(const std::string& top, const std::vector<std::string>& below, size_t known,
                  bool names_folder);
  const Resolution& Outside(std::string key, bool names_folder);

  std::string root_;
  std::unordered_map<std::string, std::unique_ptr<Folder>> folders_;
  std::unordered_map<std::string, Resolution> resolved_;
  // Paths with a segment that no file name can match ("/" or NUL, from percent-escapes).
  std::unordered_map<std::string, Resolution> impossible_;
  std::unordered_map<std::string, Resolution> outside_;
  size_t folders_read_ = 0;
  // Scratch space of Resolve, kept so that a resolved reference costs no allocation.
  std::vector<std::string_view> below_;
  std::string key_;
  platform::RenameIndex pretend_;
  std::unordered_map<std::string, std::string> pretend_names_;  // old path -> new name
};

}  // namespace check
