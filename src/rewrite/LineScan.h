// The scan of a page's lines: link and image references are lowercased, and at the first
// closing body tag or marker the rest of the page is replaced by the new tail.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "vcl/core/Classes.h"

namespace rewrite {

// The tool's home page, named in the credit comment of every page it rewrites.
inline constexpr std::string_view kHomePage = "https://quillbrook.example.org/";

// "<!--changed by Quillbrook URL: " + home page + "-->".
std::string CreditComment();

enum class CutReason { kNone, kMarker, kBodyTag };

// Where a page was cut: the line (from 0) and the byte position in it (from 1).
struct CutPoint {
  CutReason reason = CutReason::kNone;
  int line = -1;
  size_t column = 0;
};

// Where the scan of one line stopped: at the byte position (from 1) where the tail begins, or
// nowhere (position 0).
struct LineHit {
  size_t position = 0;
  CutReason reason = CutReason::kNone;
};

// Scans one line's bytes in place. While inside a link region (from "href" or "img" to the next
// ">", carried across lines in `in_link`) letters are lowercased. Stops at the first byte where
// the marker begins, or where "</body>" (any letter case) begins outside a link region; the
// bytes from there on are left as they were.
LineHit ScanLineBytes(char* line, size_t length, bool& in_link, std::string_view marker);

// Cuts the page at byte `position` (from 1) of line `line`: keeps the bytes before it, drops the
// rest of the page, and appends the replacement lines, the credit comment, "</body>" and
// "</html>".
void CutPage(vcl::TStrings& page, int line, size_t position, const vcl::TStrings& replacement);

// Rewrites one page, one line pass at a time, carrying the link-region flag between lines.
class PageRewriter {
 public:
  PageRewriter(vcl::TStrings& page, std::string_view marker, const vcl::TStrings& replacement)
      : page_(page), marker_(marker), replacement_(replacement) {}

  // The pass over line j: scans it unless the page has already been cut.
  void Pass(int j);
  bool IsCut() const { return cut_.reason != CutReason::kNone; }
  const CutPoint& Cut() const { return cut_; }

 private:
  vcl::TStrings& page_;
  std::string_view marker_;
  const vcl::TStrings& replacement_;
  bool in_link_ = false;
  CutPoint cut_;
};

// Called before the pass over line j, with the page as it stands then (a window shows its
// progress from it).
using LineHook = std::function<void(int j, const vcl::TStrings& page)>;

// Rewrites a whole page: one pass for each line the page had when it was loaded.
CutPoint RewritePage(vcl::TStrings& page, std::string_view marker, const vcl::TStrings& replacement,
                     const LineHook& before_line = {});

}  // namespace rewrite
