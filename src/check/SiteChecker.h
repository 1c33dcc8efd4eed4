// Checks that every local reference in a set of pages names a file that exists with exactly
// that letter case, as a web server on a case-sensitive file system would need.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "check/Resolver.h"

namespace check {

// A reference whose target does not exist with exact letter case.
struct Finding {
  std::string page;       // as listed
  long line = 0;          // from 1
  std::string reference;  // the attribute's value, entities decoded
  std::string target;     // the absolute path looked for
  // The file that matches ignoring letter case, written the way the reference is (relative to
  // the page's folder, or from "/" for a rooted reference).
  std::optional<std::string> case_match;
};

struct Summary {
  long pages_read = 0;
  long pages_unread = 0;     // could not be opened or parsed
  long references = 0;       // local references checked
  long missing = 0;          // of those, not found with exact letter case
  long case_mismatches = 0;  // of the missing, found when letter case is ignored
};

class SiteChecker {
 public:
  using FindingHandler = std::function<void(const Finding&)>;
  // Receives the page and what went wrong, for a page that cannot be read or parsed.
  using PageErrorHandler = std::function<void(const std::string& page, const std::string& why)>;

  SiteChecker(std::string root, FindingHandler on_finding, PageErrorHandler on_page_error);

  void CheckPage(const std::string& page);
  // Counts a page that could not be found or opened before it came to CheckPage, and reports
  // it as CheckPage reports one it cannot read.
  void PageUnread(const std::string& page, const std::string& why);
  const Summary& summary() const { return summary_; }

 private:
  struct Looked {
    const Resolution* resolution;  // null: not a local reference
    bool rooted;
  };

  Resolver resolver_;
  std::string folder_;  // the folder of the pages that by_value_ is for
  std::unordered_map<std::string, Looked> by_value_;
  FindingHandler on_finding_;
  PageErrorHandler on_page_error_;
  Summary summary_;
};

}  // namespace check
