// What a cut would harm: a cut inside a script, a style sheet or a comment leaves the part kept
// above it unclosed, and a cut at the closing body tag drops whatever follows that tag.
#pragma once

#include <cstddef>
#include <string_view>

#include "rewrite/LineScan.h"

namespace rewrite {

// The element the cut falls inside, if any.
enum class CutInside { kNothing, kScript, kStyle, kComment };

struct CutContext {
  size_t offset = 0;  // the cut's byte position in the page as read (from 0)
  CutInside inside = CutInside::kNothing;
  // Bytes dropped after a closing body tag that are neither white space nor closing body or
  // html tags: page content after "</body>" (as when "</body>" stands in a script's string).
  size_t dropped_after_body = 0;
};

// The byte position of `cut` in the page's bytes as read. Lines end at CR LF, a lone CR or a
// lone LF, as when the page is loaded.
size_t CutOffset(std::string_view page, const CutPoint& cut);

// Looks at the page as read around its cut. Linear in the page's size.
CutContext InspectCut(std::string_view page, const CutPoint& cut);

// "a <script> element", "a <style> element", "a comment".
std::string_view Describe(CutInside inside);

}  // namespace rewrite
