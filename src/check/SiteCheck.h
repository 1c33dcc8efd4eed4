// Checks that every local reference in a set of pages names a file that exists with exactly
// that letter case, as a web server on a case-sensitive file system would need.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "check/Reference.h"

namespace check {

enum class Outcome { kFound, kMissing, kCaseMismatch };

struct Resolution {
  Outcome outcome = Outcome::kMissing;
  std::string target;  // the absolute path looked for ("/" at the end for a folder)
  std::string actual;  // kCaseMismatch: the file that matches when letter case is ignored
};

// Resolves references against the file system. Each folder is read once (one readdir) and
// kept with an index of its names and of their lowercase forms, so that no reference costs a
// system call of its own; each resolved path is remembered too.
class Resolver {
 public:
  // `root`: the folder that "/" stands for. Paths here are absolute and lexically normal.
  explicit Resolver(std::string root);
  ~Resolver();

  // Resolves `ref` found in a page in `page_folder`. A reference relative to a page under the
  // root cannot climb above the root, as a URL path cannot climb above "/". The result stays
  // valid as long as the resolver.
  const Resolution& Resolve(const std::string& page_folder, const LocalReference& ref);

  const std::string& root() const { return root_; }
  // How many times a folder has been read (opendir) so far.
  size_t FoldersRead() const { return folders_read_; }

 private:
  struct Folder;
  const Folder& Listing(const std::string& path);
  Resolution Walk(const std::string& top, const std::vector<std::string>& below, size_t known,
                  bool names_folder);

  std::string root_;
  std::unordered_map<std::string, std::unique_ptr<Folder>> folders_;
  std::unordered_map<std::string, Resolution> resolved_;
  // Paths with a segment that no file name can match ("/" or NUL, from percent-escapes).
  std::unordered_map<std::string, Resolution> impossible_;
  size_t folders_read_ = 0;
};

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
  const Summary& summary() const { return summary_; }
  const Resolver& resolver() const { return resolver_; }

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

// The absolute, lexically normal form of `path`, with no "/" at the end (except for "/").
std::string NormalPath(const std::string& path);

// The deepest folder that holds all of `paths`: a path that is a folder counts as itself, any
// other as its parent folder. Absolute and lexically normal.
std::string CommonFolder(const std::vector<std::string>& paths);

// "page:line: reference: missing", with " (case mismatch: NAME exists)" when one is known.
std::string FindingText(const Finding& f);

// The finding as one JSON object on one line: page, line, reference, target and case_mismatch
// (the name, or null).
std::string FindingJson(const Finding& f);

// "N pages read, N references checked, N missing, N case mismatches", and how many pages could
// not be read when there were any.
std::string SummaryText(const Summary& s);

// `bytes` as a JSON string literal. Bytes that are not UTF-8 become the characters U+0080 to
// U+00FF of the same values, so that every byte is kept and the text stays valid JSON.
std::string JsonString(std::string_view bytes);

}  // namespace check
