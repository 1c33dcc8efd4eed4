// The scene of one round: a site owned by the user the tree belongs to, and beside it, outside
// the tree, root's files that no run on the site may touch.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mutate {

// splitmix64: the same numbers for the same seed on every machine.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // 0 <= result < n
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  bool OneIn(size_t n) { return Below(n) == 0; }

 private:
  uint64_t state_;
};

struct Owner {
  uid_t uid;
  gid_t gid;
};

// Where everything of a round lives: ROOT/site (the tree), ROOT/victims and ROOT/input
// (root's own files, outside the tree) and ROOT/shared (a folder of the tree's owner, outside
// the tree, that a journal store may be put in).
struct Scene {
  std::string root;
  std::string site;
  std::string victims;
  std::string shared;
  std::string list;                       // ROOT/input/list: `find site -type f`, made by root
  std::string footer;                     // the replacement lines given to replace --with
  std::vector<std::string> folders;       // the site's folders, the site itself first
  std::vector<std::string> pages;         // every page, a path under the site
  std::vector<std::string> backups;       // every backup, a path under the site
  std::vector<std::string> victim_files;  // every file in ROOT/victims
  std::string secret_mark;                // held only by root's 0600 files
};

// Builds a fresh scene under ROOT (which must not exist) from SEED: the site and everything
// in it owned by TREE_OWNER, the rest by root.
Scene BuildScene(const std::string& root, uint64_t seed, Owner tree_owner);

// What a file outside the tree was: its bytes and its stamps.
struct FileState {
  char type = 0;  // 'f' file, 'd' folder, 'l' link, '?' other
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  ino_t ino = 0;
  nlink_t nlink = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  std::string bytes;  // a file's bytes, a link's text
};

using Snapshot = std::map<std::string, FileState>;  // by path relative to the scene's root

// Everything under the scene's root but the site and the owner's shared folder, followed by no
// link.
Snapshot TakeOutside(const Scene& scene);

// One line for each file outside the tree that is new, gone or changed since BEFORE.
std::vector<std::string> CompareOutside(const Snapshot& before, const Snapshot& after);

// The bytes of the file at `path`, no link followed; throws naming it when it cannot be read.
std::string ReadAll(const std::string& path);

// One line for each file in the tree that holds bytes of root's 0600 files.
std::vector<std::string> FindSecretsInTree(const Scene& scene);

}  // namespace mutate
