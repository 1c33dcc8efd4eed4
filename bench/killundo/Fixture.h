// The fresh site of one round of qb-killundo, and what a tree is: names, bytes and modes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace killundo {

// Builds a site at SITE (which must not exist) from SEED: folders of mixed-case pages with the
// marker or a closing body tag, links in another case, backups, a picture, a link to a page,
// modes of every kind a site has. Returns the footer's path, written beside the site.
std::string BuildSite(const std::string& site, uint64_t seed);

struct Entry {
  char type = 0;  // 'f' file, 'd' folder, 'l' link, '?' other
  mode_t mode = 0;
  std::string bytes;  // a file's bytes, a link's text
};
using Tree = std::map<std::string, Entry>;  // by path under the site

// Everything under SITE, followed by no link.
Tree TakeTree(const std::string& site);

// What differs between BEFORE and AFTER, one line each; LEFTOVERS gets each name in AFTER alone
// that is hidden or a saved link's temporary (".NAME.link-...").
std::vector<std::string> CompareTrees(const Tree& before, const Tree& after,
                                      std::vector<std::string>& leftovers);

}  // namespace killundo
