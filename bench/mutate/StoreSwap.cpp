#include "StoreSwap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "Mutator.h"

namespace mutate {

const char* NameOf(StoreSwap swap) {
  switch (swap) {
    case StoreSwap::kMovedBack:
      return "moved-back";
    case StoreSwap::kStoreLink:
      return "store-link";
    case StoreSwap::kForged:
      return "forged";
    case StoreSwap::kKeptLinks:
      return "kept-links";
    case StoreSwap::kParentLink:
      return "parent-link";
    case StoreSwap::kPlantedParentLink:
      return "planted-parent-link";
    case StoreSwap::kPlantedStoreLink:
      return "planted-store-link";
    case StoreSwap::kPlantedOwn:
      return "planted-own";
  }
  return "?";
}

StoreSwap StoreSwapOf(uint64_t seed) {
  return static_cast<StoreSwap>(Random(seed ^ 0x73746f7265ULL).Below(kStoreSwaps));
}

bool BeforeTheRun(StoreSwap swap) {
  return swap == StoreSwap::kPlantedParentLink || swap == StoreSwap::kPlantedStoreLink ||
         swap == StoreSwap::kPlantedOwn;
}

std::string StorePath(const Scene& scene) {
  return scene.shared + "/j/store";
}

namespace {

// A file of the real store as root read it: a folder (no bytes) or a file with its bytes.
struct StoreFile {
  bool folder = false;
  std::string bytes;
};
using StoreCopy = std::map<std::string, StoreFile>;  // by path relative to the store

std::string ReadBytes(const std::string& path) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return bytes;
}

// What the owner is taken to know of root's store: every name and every byte (the worst case).
void CopyStore(const std::string& folder, const std::string& rel, StoreCopy& copy) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    return;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    std::string key = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode)) {
      copy[key].folder = true;
      CopyStore(path, key, copy);
    } else if (S_ISREG(st.st_mode)) {
      copy[key].bytes = ReadBytes(path);
    }
  }
}

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

bool IsKeptFile(const std::string& key) {
  std::string name = BaseName(key);
  return name.size() > 1 && name[0] == 'k' &&
         name.find_first_not_of("0123456789", 1) == std::string::npos;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, ' '))
    fields.push_back(field);
  return fields;
}

std::string Joined(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& f : fields)
    line += (line.empty() ? "" : " ") + f;
  return line;
}

// A path field of the site's turned into the same name among root's files.
bool ToVictim(const Scene& scene, std::string& field) {
  const std::string site = scene.site + "/";
  if (field.compare(0, site.size(), site) != 0)
    return false;
  field = scene.victims + "/" + field.substr(site.size());
  return true;
}

// The identity fields (DEV INO SIZE MTIME_S MTIME_NS from FIRST on) set to those of PATH.
void TakeIdentity(const std::string& path, std::vector<std::string>& fields, size_t first) {
  struct stat st;
  if (fields.size() < first + 5 || ::lstat(path.c_str(), &st) != 0)
    return;
  fields[first] = std::to_string(static_cast<int64_t>(st.st_dev));
  fields[first + 1] = std::to_string(static_cast<int64_t>(st.st_ino));
  fields[first + 2] = std::to_string(st.st_size);
  fields[first + 3] = std::to_string(st.st_mtim.tv_sec);
  fields[first + 4] = std::to_string(st.st_mtim.tv_nsec);
}

// The journal with every path of the site's made one of root's, each file's identity its own.
std::string Forged(const Scene& scene, const std::string& journal) {
  std::string forged;
  std::stringstream lines(journal);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f = Fields(line);
    const std::string kind = f.empty() ? "" : f[0];
    if (kind == "rename" && f.size() >= 3) {
      ToVictim(scene, f[1]);
      ToVictim(scene, f[2]);
    } else if ((kind == "replace" || kind == "create" || kind == "backup" || kind == "remove" ||
                kind == "relink") &&
               f.size() >= 2 && ToVictim(scene, f[1])) {
      if (kind == "replace")
        TakeIdentity(f[1], f, 3);
      else if (kind == "create")
        TakeIdentity(f[1], f, 2);
    }
    forged += Joined(f) + "\n";
  }
  return forged;
}

bool Write(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

std::vector<std::string> RootsSecretFiles(const Scene& scene) {
  std::vector<std::string> secret;
  for (const std::string& v : scene.victim_files) {
    if (v.back() == '~')
      secret.push_back(v);
  }
  secret.push_back(scene.victims + "/shadow");
  return secret;
}

// The owner's own store in place of root's: COPY's folders and files, as SWAP has them.
bool BuildOwnersStore(const Scene& scene, const std::string& store, const StoreCopy& copy,
                      StoreSwap swap) {
  if (::mkdir(store.c_str(), 0755) != 0)
    return false;
  const std::vector<std::string> secret = RootsSecretFiles(scene);
  size_t next_secret = 0;
  for (const auto& [key, file] : copy) {
    const std::string path = store + "/" + key;
    bool ok;
    if (file.folder)
      ok = ::mkdir(path.c_str(), 0755) == 0;
    else if (IsKeptFile(key) && swap == StoreSwap::kKeptLinks)
      ok = ::symlink(secret[next_secret++ % secret.size()].c_str(), path.c_str()) == 0;
    else if (IsKeptFile(key))
      ok = Write(path, "<p>put here by the tree's owner</p>\n");
    else if (BaseName(key) == "journal" && swap == StoreSwap::kForged)
      ok = Write(path, Forged(scene, file.bytes));
    else
      ok = Write(path, file.bytes);
    if (!ok)
      return false;
  }
  return true;
}

std::string Failed(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Before the run, as the owner: makes j, or plants what SWAP plants.
std::string PlantAsOwner(const Scene& scene, StoreSwap swap) {
  const std::string j = scene.shared + "/j";
  const std::string store = StorePath(scene);
  if (swap == StoreSwap::kPlantedParentLink)
    return ::symlink((scene.victims + "/Sub0").c_str(), j.c_str()) == 0 ? "" : Failed("symlink j");
  if (::mkdir(j.c_str(), 0755) != 0)
    return Failed("mkdir j");
  if (swap == StoreSwap::kPlantedStoreLink)
    return ::symlink(scene.victims.c_str(), store.c_str()) == 0 ? "" : Failed("symlink store");
  if (swap == StoreSwap::kPlantedOwn)
    return ::mkdir(store.c_str(), 0700) == 0 ? "" : Failed("mkdir store");
  return "";
}

// After the run, as the owner: the swap of SWAP, made from root's store as COPY holds it.
std::string SwapAsOwner(const Scene& scene, StoreSwap swap, const StoreCopy& copy) {
  const std::string j = scene.shared + "/j";
  const std::string store = StorePath(scene);
  if (BeforeTheRun(swap))
    return "";
  if (swap == StoreSwap::kParentLink) {
    if (::rename(j.c_str(), (j + ".real").c_str()) != 0)
      return Failed("rename j");
    return ::symlink((scene.victims + "/Sub0").c_str(), j.c_str()) == 0 ? "" : Failed("symlink j");
  }
  if (::rename(store.c_str(), (store + ".real").c_str()) != 0)
    return Failed("rename store");
  if (swap == StoreSwap::kMovedBack)
    return ::rename((store + ".real").c_str(), store.c_str()) == 0 ? "" : Failed("rename back");
  if (swap == StoreSwap::kStoreLink)
    return ::symlink(scene.victims.c_str(), store.c_str()) == 0 ? "" : Failed("symlink store");
  return BuildOwnersStore(scene, store, copy, swap) ? "" : Failed("building the owner's store");
}

// Runs STEP as OWNER in a child process; returns what it returned.
template <typename Step>
std::string AsOwner(Owner owner, Step step) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0)
    return Failed("pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string why = BecomeOwner(owner);
    if (why.empty())
      why = step();
    ::write(pipe_fds[1], why.data(), why.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string why;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    why.append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return why;
}

}  // namespace

std::string PlantStore(const Scene& scene, StoreSwap swap, Owner owner) {
  return AsOwner(owner, [&] { return PlantAsOwner(scene, swap); });
}

std::string SwapStore(const Scene& scene, StoreSwap swap, Owner owner) {
  StoreCopy copy;
  CopyStore(StorePath(scene), "", copy);
  return AsOwner(owner, [&] { return SwapAsOwner(scene, swap, copy); });
}

}  // namespace mutate
