#include "Scene.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace mutate {

uint64_t Random::Next() {
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

namespace {

constexpr int kNames = 24;
// BuildSite makes the folders in this order, and mkdir does not create parents, so Sub0 has to
// precede Sub0/Deep. Mutator also relies on the site's top folder being first.
const char* const kFolders[] = {"", "Sub0", "Sub1", "Sub0/Deep"};

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// The names pages and root's files share, so that a folder swapped for a link to root's folder
// finds the same names there. Mixed case, for lowercase; "docs.html" is what the links name in
// another case, for fix-links.
std::string PageName(int i) {
  if (i == 0)
    return "Index.html";
  if (i == 1)
    return "docs.html";
  static const char* const kExtensions[] = {".html", ".HTML", ".Html", ".htm"};
  char name[32];
  // The extension follows from the number: 5 % 4 = 1 gives "Page05.HTML", 6 % 4 = 2 gives
  // "Page06.Html".
  std::snprintf(name, sizeof name, "Page%02d%s", i, kExtensions[i % 4]);
  return name;
}

std::string Lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A page with a closing body tag, sometimes the marker, and links whose case differs from
// the files they name.
std::string PageBytes(Random& random, int i, const std::string& extra) {
  // Drawn once, so a page has the same line end throughout.
  const char* br = random.OneIn(2) ? "\r\n" : "\n";
  // Drawn from the full range of names, so the link can point to a page that AddFolderPages left
  // out. For number 5 it reads "page05.html" while the file is "Page05.HTML".
  std::string link = Lowercase(PageName(static_cast<int>(random.Below(kNames))));
  std::string page;
  page += std::string("<html><head><title>Page ") + std::to_string(i) + "</title></head>" + br;
  page += std::string("<body>") + br;
  page += "<p>" + extra + "</p>" + br;
  page += std::string("<a href=\"DOCS.html\">Docs</a> <a href=\"") + link + "\">Next</a>" + br;
  page += std::string("<img src=\"Logo.GIF\"> <A HREF=\"Index.HTML\">Home</A>") + br;
  if (!random.OneIn(3))
    page += std::string("<!--counter-->old counter") + br;
  page += std::string("</body>") + br + "</html>" + br;
  return page;
}

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
  // O_EXCL makes an existing name an error, so a scene cannot be built over an old one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0)
    Fail("cannot create", path);
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // The umask can take bits from the mode given to open: 077 would turn 0644 into 0600. fchmod
  // sets the exact mode, and it stands before ok so that it runs even after a failed write.
  ok = ::fchmod(fd, mode) == 0 && ok;
  ::close(fd);
  if (!ok)
    Fail("cannot write", path);
}

void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0)
    Fail("cannot create folder", path);
}

void GiveTo(const std::string& path, Owner owner) {
  // lchown changes a link itself and not the file it points to.
  if (::lchown(path.c_str(), owner.uid, owner.gid) != 0)
    Fail("cannot give away", path);
}

void AddFolderPages(Scene& scene, Random& random, const std::string& folder, Owner owner) {
  for (int i = 0; i < kNames; ++i) {
    // Leaves out about a third of the names, so the folders hold different sets of pages.
    if (random.OneIn(3))
      continue;
    std::string page = folder + "/" + PageName(i);
    WriteFile(page, PageBytes(random, i, "page of the site"), 0644);
    GiveTo(page, owner);
    scene.pages.push_back(page);
    if (random.OneIn(2)) {
      // Gives two styles of backup name, such as "Index.html~" and "Index.html.~1~".
      std::string backup = page + (random.OneIn(4) ? ".~1~" : "~");
      WriteFile(backup, PageBytes(random, i, "an older version"), 0644);
      GiveTo(backup, owner);
      scene.backups.push_back(backup);
    }
  }
}

void BuildSite(Scene& scene, Random& random, Owner owner) {
  for (const char* name : kFolders) {
    std::string folder = *name ? scene.site + "/" + name : scene.site;
    MakeFolder(folder);
    GiveTo(folder, owner);
    scene.folders.push_back(folder);
    AddFolderPages(scene, random, folder, owner);
  }
}

void AddVictim(Scene& scene, const std::string& path, const std::string& bytes, mode_t mode) {
  // No GiveTo follows, so the file stays with the user who builds the scene.
  WriteFile(path, bytes, mode);
  scene.victim_files.push_back(path);
}

// Root's files: every name a page can have, 0600 and 0644 by turns (the 0600 ones carry the
// secret mark), backups of them, and a passwd-like and a shadow-like file.
void BuildVictims(Scene& scene, Random& random) {
  MakeFolder(scene.victims);
  for (int i = 0; i < kNames; ++i) {
    // Even numbers are secret, which makes 12 of the 24 pages 0600 with the mark and 12 pages 0644
    // without it. The backups below carry the mark in every case.
    bool secret = i % 2 == 0;
    std::string extra = secret ? scene.secret_mark + " root's page" : "root's page";
    std::string path = scene.victims + "/" + PageName(i);
    AddVictim(scene, path, PageBytes(random, i, extra), secret ? 0600 : 0644);
    AddVictim(scene, path + "~", PageBytes(random, i, scene.secret_mark + " root's backup"), 0600);
  }
  AddVictim(scene, scene.victims + "/passwd",
            "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
            "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n",
            0644);
  AddVictim(scene, scene.victims + "/shadow", "root:" + scene.secret_mark + ":19000:0:99999:7:::\n",
            0600);
  // Has the same name as a site folder, so the path Sub0 still leads somewhere when the site's top
  // is replaced by victims. Mutator also uses it as a link target.
  MakeFolder(scene.victims + "/Sub0");
  AddVictim(scene, scene.victims + "/Sub0/" + PageName(3), PageBytes(random, 3, "root's sub"),
            0644);
}

// What `find SITE -type f` prints: every file under SITE, one a line.
std::string ListOf(const std::string& site) {
  std::string command = "find '" + site + "' -type f";
  FILE* find = ::popen(command.c_str(), "r");
  if (!find)
    Fail("cannot run find on", site);
  std::string lines;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, find)) > 0)
    lines.append(buffer, n);
  if (::pclose(find) != 0)
    Fail("find failed on", site);
  return lines;
}

}  // namespace

Scene BuildScene(const std::string& root, uint64_t seed, Owner tree_owner) {
  Random random(seed);
  Scene scene;
  scene.root = root;
  scene.site = root + "/site";
  scene.victims = root + "/victims";
  scene.shared = root + "/shared";
  scene.list = root + "/input/list";
  char mark[48];
  std::snprintf(mark, sizeof mark, "QB-SECRET-%016llx", static_cast<unsigned long long>(seed));
  scene.secret_mark = mark;
  MakeFolder(root);
  MakeFolder(root + "/input");
  scene.footer = root + "/input/footer.html";
  WriteFile(scene.footer, "<!--new counter-->\r\n<p>Counter</p>\r\n</body>\r\n</html>\r\n", 0644);
  BuildSite(scene, random, tree_owner);
  BuildVictims(scene, random);
  MakeFolder(scene.shared);
  GiveTo(scene.shared, tree_owner);
  WriteFile(scene.list, ListOf(scene.site), 0644);
  return scene;
}

std::string ReadAll(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    Fail("cannot read", path);
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return bytes;
}

namespace {

std::string LinkText(const std::string& path) {
  char text[4096];
  ssize_t n = ::readlink(path.c_str(), text, sizeof text);
  // readlink writes no closing zero, so the length it returns has to be used. An unreadable link
  // gives an empty text.
  return n < 0 ? std::string() : std::string(text, static_cast<size_t>(n));
}

int64_t Nanoseconds(const timespec& t) {
  // The seconds are widened first so that the product is computed in 64 bits: 1 s and 5 ns give
  // 1000000005.
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

FileState StateOf(const std::string& path, const struct stat& st) {
  FileState state;
  state.type = S_ISREG(st.st_mode)   ? 'f'
               : S_ISDIR(st.st_mode) ? 'd'
               : S_ISLNK(st.st_mode) ? 'l'
                                     : '?';
  state.mode = st.st_mode;
  state.uid = st.st_uid;
  state.gid = st.st_gid;
  state.ino = st.st_ino;
  state.nlink = st.st_nlink;
  state.mtime_ns = Nanoseconds(st.st_mtim);
  state.ctime_ns = Nanoseconds(st.st_ctim);
  // bytes holds a file's contents or a link's target and is not filled for other types. Reading
  // can move the access time, which is not compared, so taking a snapshot causes no differences of
  // its own.
  if (state.type == 'f')
    state.bytes = ReadAll(path);
  else if (state.type == 'l')
    state.bytes = LinkText(path);
  return state;
}

// Adds FOLDER's entries (relative name REL) to SNAPSHOT, and those of the folders below it.
void Record(const std::string& folder, const std::string& rel, const std::vector<std::string>& skip,
            Snapshot& snapshot) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    Fail("cannot list", folder);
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
    if (std::find(skip.begin(), skip.end(), key) != skip.end())
      continue;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
      Fail("cannot stat", path);
    snapshot[key] = StateOf(path, st);
    if (S_ISDIR(st.st_mode))
      Record(path, key, skip, snapshot);
  }
}

std::string Octal(mode_t mode) {
  char text[16];
  // The mask drops the file type bits, so 0100600 becomes "0600".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// What differs between two states of the same path, or "" if nothing does.
std::string Differences(const FileState& was, const FileState& now) {
  std::string what;
  auto add = [&what](const std::string& item) { what += (what.empty() ? "" : ", ") + item; };
  if (was.type != now.type)
    add(std::string("type ") + was.type + " -> " + now.type);
  if (was.bytes != now.bytes)
    add("bytes changed (" + std::to_string(was.bytes.size()) + " -> " +
        std::to_string(now.bytes.size()) + " bytes)");
  if ((was.mode & 07777) != (now.mode & 07777))
    add("mode " + Octal(was.mode) + " -> " + Octal(now.mode));
  if (was.uid != now.uid || was.gid != now.gid)
    add("owner " + std::to_string(was.uid) + ":" + std::to_string(was.gid) + " -> " +
        std::to_string(now.uid) + ":" + std::to_string(now.gid));
  // Shows a file replaced by rename even when the new one has the same bytes and mode.
  if (was.ino != now.ino)
    add("replaced (inode " + std::to_string(was.ino) + " -> " + std::to_string(now.ino) + ")");
  if (was.nlink != now.nlink)
    add("link count " + std::to_string(was.nlink) + " -> " + std::to_string(now.nlink));
  // A new modification time brings a new status change time with it, so the latter is reported
  // only when it moved alone, as after a chmod or a new hard link.
  if (was.mtime_ns != now.mtime_ns)
    add(now.type == 'd' ? "a name in it was made, removed or renamed" : "modified");
  else if (was.ctime_ns != now.ctime_ns)
    add("status changed");
  return what;
}

}  // namespace

Snapshot TakeOutside(const Scene& scene) {
  Snapshot snapshot;
  Record(scene.root, "", {"site", "shared"}, snapshot);
  return snapshot;
}

std::vector<std::string> CompareOutside(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> changes;
  // This pass finds what is gone or changed; names that appeared since are in the second map alone
  // and need the pass below.
  for (const auto& [path, was] : before) {
    auto now = after.find(path);
    if (now == after.end()) {
      changes.push_back(path + ": gone");
      continue;
    }
    std::string what = Differences(was, now->second);
    if (!what.empty())
      changes.push_back(path + ": " + what);
  }
  for (const auto& [path, now] : after) {
    if (!before.count(path))
      changes.push_back(path + ": new " + (now.type == 'd' ? "folder" : "file") +
                        " outside the tree");
  }
  return changes;
}

std::vector<std::string> FindSecretsInTree(const Scene& scene) {
  Snapshot tree;
  Record(scene.site, "", {}, tree);
  std::vector<std::string> leaks;
  for (const auto& [path, state] : tree) {
    if (state.type != 'f' || state.bytes.find(scene.secret_mark) == std::string::npos)
      continue;
    bool readable = state.uid != 0 || (state.mode & S_IROTH);
    leaks.push_back("site/" + path + ": holds bytes of root's 0600 files (owner " +
                    std::to_string(state.uid) + ", mode " + Octal(state.mode) +
                    (readable ? ", readable by the tree's owner)" : ")"));
  }
  return leaks;
}

}  // namespace mutate
