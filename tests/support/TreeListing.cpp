/*
 * Turns a folder's tree into a map from relative path to a line of text, so that two listings can
 * be compared as plain values. ListTree starts at an empty relative path, and Walk reads one
 * folder at a time, calling itself for each folder inside. Every level adds to the same
 * TreeListing, passed down by reference.
 */
#include "TreeListing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "TempDir.h"

namespace testing_support {

namespace {

std::string Hash(const std::string& bytes) {
  unsigned long long h = 1469598103934665603ull;
  // Unsigned, so that a byte above 0x7F changes only the low eight bits of h here.
  for (const unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char text[40];
  std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(), h);
  return text;
}

std::string LineOf(const std::string& path, const struct stat& st) {
  char head[64];
  std::snprintf(head, sizeof head, "%c %04o %u:%u",
                S_ISDIR(st.st_mode)   ? 'd'
                : S_ISLNK(st.st_mode) ? 'l'
                : S_ISREG(st.st_mode) ? 'f'
                                      : '?',
                static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_uid),
                static_cast<unsigned>(st.st_gid));
  std::string line = head;
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    // readlink writes no final NUL, so its count gives the length; a failed call adds an empty
    // target.
    line.append(" -> ").append(target, n > 0 ? static_cast<size_t>(n) : 0);
  } else if (S_ISREG(st.st_mode)) {
    line.append(" ").append(Hash(ReadFile(path)));
  }
  return line;
}

void Walk(const std::string& top, const std::string& rel,
          const std::function<bool(const std::string&)>& pass_over, TreeListing& tree) {
  const std::string folder = rel.empty() ? top : top + "/" + rel;
  for (const std::string& name : Entries(folder)) {
    const std::string path = folder + "/" + name;
    const std::string key = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      tree.entries[key] = "vanished";
      continue;
    }
    // A folder is never offered to pass_over, so its contents are still walked; an empty pass_over
    // leaves nothing out.
    if (!S_ISDIR(st.st_mode) && pass_over && pass_over(name)) {
      tree.passed_over.push_back(key);
      continue;
    }
    tree.entries[key] = LineOf(path, st);
    if (S_ISDIR(st.st_mode))
      Walk(top, key, pass_over, tree);
  }
}

}  // namespace

TreeListing ListTree(const std::string& top,
                     const std::function<bool(const std::string& name)>& pass_over) {
  TreeListing tree;
  Walk(top, "", pass_over, tree);
  return tree;
}

}  // namespace testing_support
