// Checks that every local reference in a set of pages names a file that exists with exactly
// that letter case, as a web server on a case-sensitive file system would need.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check/PageLinks.h"
#include "check/Resolver.h"
#include "platform/Folder.h"
#include "platform/Result.h"

namespace check {

enum class FindingKind {
  kMissing,        // no file, in any letter case (case_match is empty)
  kCaseMismatch,   // a file in another letter case (case_match names it)
  kWindowsPath,    // "C:\...", "\\server\..." or a file: URL
  kOutsideRoot,    // climbs above the root (target is where it leads)
  kCaseCollision,  // names in one folder that differ only in case (page: the folder;
                   // reference: the names, ", " between them; no line)
  kUndecodable,    // bytes not valid in the page's encoding (reference: the bytes as they are;
                   // encoding: the page's)
  kNotUtf8,        // missing, and its percent-escapes decode to bytes that are not UTF-8
};

// A reference whose target does not exist with exact letter case, or cannot work on a server.
struct Finding {
  std::string page;  // as listed
  long line = 0;     // from 1
  // The attribute's value read in the page's encoding as UTF-8, entities decoded (for
  // kUndecodable, its bytes as the page has them).
  std::string reference;
  std::string target;  // the absolute path looked for
  // The file that matches ignoring letter case, written the way the reference is (relative to
  // the page's folder, or from "/" for a rooted reference).
  std::optional<std::string> case_match;
  FindingKind kind = FindingKind::kMissing;
  std::string encoding = {};  // kUndecodable: the encoding the page was read in
};

struct Summary {
  long pages_read = 0;
  long pages_unread = 0;     // could not be opened or parsed
  long references = 0;       // local references checked
  long missing = 0;          // of those, not found with exact letter case
  long case_mismatches = 0;  // of the missing, found when letter case is ignored
  long outside_root = 0;     // references that climb above the root
  long windows_paths = 0;    // references that are Windows paths
  long case_collisions = 0;  // groups of names in one folder that differ only in case
  // Of the missing, references that cannot be read as UTF-8 names: not valid in their page's
  // encoding, or with escapes that decode to bytes that are not UTF-8.
  long undecodable = 0;
  long passed_over = 0;  // files that are not text
};

class SiteChecker {
 public:
  using FindingHandler = std::function<void(const Finding&)>;
  // Receives the page and what went wrong, for a page that cannot be read or parsed.
  using PageErrorHandler = std::function<void(const std::string& page, const std::string& why)>;

  // `encoding`: the canonical name of the encoding every page is read in, or "" for each
  // page's own (text::PageEncoding).
  SiteChecker(std::string root, FindingHandler on_finding, PageErrorHandler on_page_error,
              std::string encoding = {});

  // Checks a page's references, and those of the style sheets it links to that were not read
  // yet. The page is reached as a file the user named (platform::PlaceOfNamedFile). A file that
  // is not text (an image named .htm), which holds no references, is read no further than its
  // first block, and passed over with the reason. A page in UTF-16, UTF-32 or another encoding
  // that does not read byte for byte is turned whole into UTF-8 and read so.
  void CheckPage(const std::string& page);
  // The same for the page `page` read as `bytes`.
  void CheckPageBytes(const std::string& page, const std::string& bytes);
  // Reports the case collisions of every folder read, once each, at the end of a run.
  void Finish();
  // Counts a page that could not be found or opened before it came to CheckPage, and reports
  // it as CheckPage reports one it cannot read.
  void PageUnread(const std::string& page, const std::string& why);
  const Summary& summary() const { return summary_; }

 private:
  struct Looked {
    const Resolution* resolution;  // null: not a local reference
    bool rooted;
    bool utf8;  // every segment of the path is UTF-8 once decoded
  };
  struct Sheet {
    std::string path;
    std::string linking_encoding;  // of the page or sheet that linked it
  };

  void CheckLinks(const std::string& page, const std::string& folder, std::vector<PageLink>& links,
                  const std::string& encoding);
  const Looked& Look(const BaseFolder& base, const std::string& value);
  void ReadStyleSheets();
  platform::Status ReadSheet(const std::string& sheet, std::string& bytes);

  Resolver resolver_;
  std::shared_ptr<const platform::Folder> root_folder_;  // null when it could not be opened
  platform::Error root_error_;
  std::string encoding_;
  std::vector<Sheet> sheets_to_read_;
  std::unordered_set<std::string> sheets_seen_;
  // The base of the pages that by_value_ is for.
  std::string folder_;
  std::optional<std::string> above_root_;
  std::unordered_map<std::string, Looked> by_value_;
  FindingHandler on_finding_;
  PageErrorHandler on_page_error_;
  Summary summary_;
};

}  // namespace check
