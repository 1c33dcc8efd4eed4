// What a folder's tree is, to compare it before and after a run and its undo: each entry's
// path (relative) and one line with its type, mode, owner and group, the text of a symbolic
// link, and the size and a hash of a file's bytes. Walked by hand, following no link.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct TreeListing {
  std::map<std::string, std::string> entries;
  std::vector<std::string> passed_over;  // the paths `pass_over` picked
};

// Lists the tree under `top`. The entries (not folders) whose name `pass_over` picks are
// listed apart, in passed_over.
TreeListing ListTree(const std::string& top,
                     const std::function<bool(const std::string& name)>& pass_over = {});

}  // namespace testing_support
