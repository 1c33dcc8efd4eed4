// The scan of a page's lines: link and image references are lowercased, and at the first
// closing body tag or marker the rest of the page is replaced by the new tail.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "text/Lines.h"

namespace rewrite {

// The tool's home page, named in the credit comment of every page it rewrites.
inline constexpr std::string_view kHomePage = "https://quillbrook.example.org/";

// "<!--changed by Quillbrook URL: " + home page + "-->".
std::string CreditComment();

enum class CutReason { kNone, kMarker, kBodyTag };

// Where a page was cut: the line (from 0) and the byte position in it (from 1), and the number
// of bytes of the loaded text kept before the new tail.
struct CutPoint {
  CutReason reason = CutReason::kNone;
  int line = -1;
  size_t column = 0;
  size_t offset = 0;
};

// Where the scan of one line stopped: at the byte position (from 1) where the tail begins, or
// nowhere (position 0).
struct LineHit {
  size_t position = 0;
  CutReason reason = CutReason::kNone;
};

// Scans one line's bytes in place. While inside a link region (from "href" or "img" to the next
// ">", carried across lines in `in_link`) letters are lowercased, unless `lower_links` is false.
// Stops at the first byte where the marker begins, or where "</body>" (any letter case) begins
// outside a link region; the bytes from there on are left as they were.
LineHit ScanLineBytes(char* line, size_t length, bool& in_link, std::string_view marker,
                      bool lower_links = true);

// Scans a whole text whose breaks are all CR LF in one pass, giving the same bytes and the same
// stop as scanning its lines one after the other with the link-region flag carried from line to
// line: no word the scan looks for holds a break, and a marker that holds one is never found.
CutPoint ScanText(char* text, size_t length, std::string_view marker, bool lower_links = true);

// Cuts the page after its first `offset` bytes, which become the last line, and appends the
// replacement lines, the credit comment, "</body>" and "</html>", each ending with CR LF.
void CutPage(text::Lines& page, size_t offset, const text::Lines& replacement);

// Called before the pass over line j, with the page as it stands then (a window shows its
// progress from it).
using LineHook = std::function<void(int j, const text::Lines& page)>;

// Rewrites a whole page with ScanText and CutPage. `before_line`, when given, is called as a
// scan line by line would call it: once for each line the page had when it was loaded, with the
// page as loaded up to the line where it is cut and as cut after it.
CutPoint RewritePage(text::Lines& page, std::string_view marker, const text::Lines& replacement,
                     const LineHook& before_line = {}, bool lower_links = true);

}  // namespace rewrite
