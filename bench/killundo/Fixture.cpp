/*
 * Builds a repeatable random site on disk, and records and compares whole folder trees so that a
 * caller can tell whether a site was put back exactly. BuildSite draws folders, modes, pages and
 * links from one generator, so adding or moving a draw changes what follows it for the same seed.
 * TakeTree turns a folder into a sorted map of paths, and CompareTrees sets two such maps side by
 * side: take one before the site is touched and one after. Failed system calls mostly end in an
 * exception carrying the path and the system's error text.
 */
#include "Fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "../mutate/Scene.h"

namespace killundo {

namespace {

using mutate::Random;

// Reads errno, so it must be called straight after the failed system call, before another call can
// change the value.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// The extension follows the number, so a link to page i always spells it as the file does: 5 gives
// "Page05.HTML", since 5 % 4 is 1. The number also keeps names in one folder distinct when
// lowercased.
std::string PageName(size_t i) {
  static const char* const kExtensions[] = {".html", ".HTML", ".Html", ".htm"};
  char name[32];
  std::snprintf(name, sizeof name, "Page%02zu%s", i, kExtensions[i % 4]);
  return name;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
  // O_EXCL makes a name that already exists an error, so two parts of the site can't silently
  // share a file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    Fail("cannot create", path);
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // The mode is set through the open descriptor after the write, so the umask has no say and a
  // read-only 0444 file can still be filled.
  ok = ::fchmod(fd, mode) == 0 && ok;
  if (::close(fd) != 0 || !ok)
    Fail("cannot write", path);
}

mode_t AnyFileMode(Random& random) {
  static const mode_t kModes[] = {0644, 0644, 0600, 0664, 0640, 0444};
  return kModes[random.Below(6)];
}

// A page linking to FOLDERS' pages, some in the files' own case (which lowercase mends), some
// all lowercase (which fix-links mends), with the marker or only a closing body tag.
std::string PageBytes(Random& random, size_t i, const std::vector<std::string>& folders,
                      size_t pages) {
  const char* br = random.OneIn(2) ? "\r\n" : "\n";
  std::string page = std::string("<html><head><title>Page ") + std::to_string(i) +
                     "</title><link rel=\"stylesheet\" href=\"/Style.CSS\"></head>" + br +
                     "<body>" + br;
  for (int link = 0; link < 3; ++link) {
    const std::string& folder = folders[random.Below(folders.size())];
    // The target may be a page that AddPages left out, so some links lead nowhere. The root folder
    // is "", which must not add a second slash.
    std::string target = (folder.empty() ? "" : folder + "/") + PageName(random.Below(pages));
    if (random.OneIn(2))
      target = Lower(target);
    page += "<a href=\"/" + target + "\">link " + std::to_string(link) + "</a>" + br;
  }
  page += std::string("<img src=\"/Images/Logo.GIF\" alt=\"Logo\">") + br;
  if (!random.OneIn(3))
    page += std::string("<!--counter-->old counter") + br;
  page += std::string("</body>") + br + "</html>" + br;
  return page;
}

void AddPages(const std::string& site, const std::string& folder, Random& random,
              const std::vector<std::string>& folders, size_t pages) {
  const std::string dir = folder.empty() ? site : site + "/" + folder;
  for (size_t i = 0; i < pages; ++i) {
    // Gaps in the numbering make the folders differ from each other.
    if (random.OneIn(4))
      continue;
    const std::string page = dir + "/" + PageName(i);
    WriteFile(page, PageBytes(random, i, folders, pages), AnyFileMode(random));
    if (random.OneIn(2)) {
      const std::string backup = page + (random.OneIn(4) ? ".~1~" : "~");
      WriteFile(backup, PageBytes(random, i, folders, pages), AnyFileMode(random));
    }
  }
}

std::vector<std::string> FolderNames(Random& random) {
  // The empty name is the site's own root. It comes first, and each "/Deep" follows its parent,
  // because BuildSite makes the folders in this order and mkdir needs the parent to exist.
  std::vector<std::string> folders{""};
  const size_t top = 6 + random.Below(10);
  for (size_t i = 0; i < top; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%02zu", random.OneIn(2) ? "Sub" : "Part", i);
    folders.push_back(name);
    if (random.OneIn(3))
      folders.push_back(std::string(name) + "/Deep");
  }
  return folders;
}

}  // namespace

std::string BuildSite(const std::string& site, uint64_t seed) {
  Random random(seed);
  const std::vector<std::string> folders = FolderNames(random);
  const size_t pages = 8 + random.Below(12);
  static const mode_t kFolderModes[] = {0755, 0755, 0750, 0700, 0775};
  for (const std::string& folder : folders) {
    const std::string dir = folder.empty() ? site : site + "/" + folder;
    // mkdir's mode is cut by the umask, so chmod then sets the exact one. Every mode in the table
    // leaves the owner full access, which the page writing below needs.
    if (::mkdir(dir.c_str(), 0755) != 0 || ::chmod(dir.c_str(), kFolderModes[random.Below(5)]) != 0)
      Fail("cannot make folder", dir);
  }
  for (const std::string& folder : folders)
    AddPages(site, folder, random, folders, pages);
  if (::mkdir((site + "/Images").c_str(), 0755) != 0)
    Fail("cannot make folder", site + "/Images");
  WriteFile(site + "/Images/Logo.GIF", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", 0644);
  WriteFile(site + "/Style.CSS", "body { background: url(Images/Logo.GIF); }\n", 0644);
  WriteFile(site + "/Index.html", PageBytes(random, 0, folders, pages), 0644);
  // The link's text is relative, so it holds wherever the site is placed.
  if (::symlink("Index.html", (site + "/Home.HTML").c_str()) != 0)
    Fail("cannot link", site + "/Home.HTML");
  // Lies next to the site folder, not in it, so TakeTree(site) does not see it.
  const std::string footer = site + ".footer.html";
  WriteFile(footer, "<!--new counter-->\r\n<p>Counter</p>\r\n</body>\r\n</html>\r\n", 0644);
  return footer;
}

namespace {

void Record(const std::string& folder, const std::string& rel, Tree& tree) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    Fail("cannot list", folder);
  // The names are gathered and the folder closed before any recursion, so only one folder is open
  // at a time however deep the tree goes.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    const std::string key = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    // lstat describes a link itself. With stat, Home.HTML would be recorded as a second copy of
    // its page, and a link replaced by a file would go unnoticed.
    if (::lstat(path.c_str(), &st) != 0)
      Fail("cannot stat", path);
    Entry& e = tree[key];
    e.mode = st.st_mode & 07777;
    if (S_ISREG(st.st_mode)) {
      e.type = 'f';
      e.bytes = mutate::ReadAll(path);
    } else if (S_ISLNK(st.st_mode)) {
      e.type = 'l';
      char text[4096];
      ssize_t n = ::readlink(path.c_str(), text, sizeof text);
      e.bytes = n < 0 ? "" : std::string(text, static_cast<size_t>(n));
    } else if (S_ISDIR(st.st_mode)) {
      e.type = 'd';
      Record(path, key, tree);
    } else {
      e.type = '?';
    }
  }
}

bool IsLeftover(const std::string& path) {
  // For a name at the top, rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken
  // as the name.
  const std::string name = path.substr(path.rfind('/') + 1);
  return name[0] == '.' || name.find(".link-") != std::string::npos;
}

std::string Octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

}  // namespace

Tree TakeTree(const std::string& site) {
  Tree tree;
  Record(site, "", tree);
  return tree;
}

// Walks BEFORE for what is gone or changed, then AFTER for what is new, so a renamed file gives
// two lines. A leftover is reported as a new line too, and LEFTOVERS is added to, not cleared.
std::vector<std::string> CompareTrees(const Tree& before, const Tree& after,
                                      std::vector<std::string>& leftovers) {
  std::vector<std::string> lines;
  for (const auto& [path, was] : before) {
    auto now = after.find(path);
    if (now == after.end()) {
      lines.push_back(path + ": gone");
      continue;
    }
    std::string what;
    if (was.type != now->second.type)
      what += std::string(" type ") + was.type + " -> " + now->second.type;
    if (was.mode != now->second.mode)
      what += " mode " + Octal(was.mode) + " -> " + Octal(now->second.mode);
    // Only the sizes are printed, so changed contents of equal length show as, for example, "bytes
    // (310 -> 310)".
    if (was.bytes != now->second.bytes)
      what += " bytes (" + std::to_string(was.bytes.size()) + " -> " +
              std::to_string(now->second.bytes.size()) + ")";
    if (!what.empty())
      lines.push_back(path + ":" + what);
  }
  for (const auto& [path, now] : after) {
    if (before.count(path))
      continue;
    lines.push_back(path + ": new " + (now.type == 'd' ? "folder" : "file"));
    if (IsLeftover(path))
      leftovers.push_back(path);
  }
  return lines;
}

}  // namespace killundo
