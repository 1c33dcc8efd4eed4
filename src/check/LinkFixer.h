// Rewrites the references of a page whose targets are missing only because of letter case,
// so that their paths name the files as they are.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check/Resolver.h"

namespace check {

// One reference as fix-links sees it.
struct LinkChange {
  enum class Kind {
    kFixed,      // rewritten: `before` became `after`
    kAmbiguous,  // several names match in other letter cases (`after`: the folder they are in)
    kMissing,    // missing, and no change of letter case makes it work
  };
  Kind kind = Kind::kMissing;
  long line = 0;
  std::string before;  // the reference's bytes in the page
  std::string after;
};

// One fixed reference: `length` bytes of the page from `offset` become `with`.
struct LinkEdit {
  size_t offset = 0;
  size_t length = 0;
  std::string with;
};

struct FixedPage {
  // The page with every fixed reference rewritten; else as it was. Left empty when the fix
  // was asked for the edits alone (FixOptions::copy).
  std::string bytes;
  std::vector<LinkEdit> edits;  // in the order of the page, none of two the same bytes
  std::vector<LinkChange> changes;
  // The style sheets the page links to (found, in any letter case), to be fixed in turn.
  std::vector<std::string> sheets;
};

struct FixOptions {
  // The canonical name of the encoding to read the page in; "" for the page's own
  // (text::PageEncoding). For a style sheet, the encoding of the page that linked it, taken
  // when the sheet has no byte order mark or @charset (text::SheetEncoding).
  std::string encoding = {};
  // The absolute paths of the files and folders a batch renamed, as they are named now. When
  // given, a reference is rewritten only where the file it matches has one of them on its path
  // (the file itself or a folder above it); null: every case mismatch is.
  const std::unordered_set<std::string>* renamed = nullptr;
  // Whether the fixed page is made (FixedPage::bytes). Without it only the edits are, and a
  // page with none costs no copy: the caller applies them (WithEdits) where it needs the bytes.
  bool copy = true;
};

// `bytes` with `edits` (as FixedPage gives them) made.
std::string WithEdits(std::string_view bytes, const std::vector<LinkEdit>& edits);

class LinkFixer {
 public:
  explicit LinkFixer(std::string root) : resolver_(std::move(root)) {}

  // The page (or, when `css`, the style sheet) `bytes` that lives in `folder`, with each local
  // reference that resolves only when letter case is ignored, and matches exactly one name in
  // each folder on its way, rewritten to the real names. Only the bytes of the path change:
  // a percent-escape stays an escape (of the real byte), and the query, the fragment, the
  // quotes and every other byte of the page stay as they are. A reference whose value holds a
  // character reference is not rewritten. Names are matched as UTF-8, the reference read in
  // the page's encoding; a respelled name is written in that encoding when each of its
  // characters has a form there, else its segments that change are written as percent-encoded
  // UTF-8.
  FixedPage Fix(std::string_view bytes, const std::string& folder, bool css,
                const FixOptions& options = {});

  const std::string& root() const { return resolver_.root(); }
  Resolver& resolver() { return resolver_; }

 private:
  LinkChange::Kind Rewrite(const std::string& folder, bool rooted, std::string_view raw,
                           std::string& out, std::string& names);

  // What a reference's value comes to from one base: nothing to resolve (a Windows path, a
  // URL off the site, the page itself), or its resolution, which the resolver keeps.
  struct Known {
    bool local = false;
    bool rooted = false;
    const Resolution* resolution = nullptr;
  };
  // The values met so far from each base (its folder and where it leads above the root),
  // so that a value the run has met from the same base is not parsed and resolved again.
  std::unordered_map<std::string, std::unordered_map<std::string, Known>> known_;

  Resolver resolver_;
};

}  // namespace check
