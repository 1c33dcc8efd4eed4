// The local references a page makes, read with libxml2's HTML parser.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace check {

// One attribute that names another file: the line it is on (from 1) and its value, with HTML
// entities decoded. The value keeps the page's own bytes: a page that is not UTF-8 is read as
// ISO-8859-1, and its values are turned back into the bytes they came from.
struct PageLink {
  long line = 0;
  std::string value;
};

// Collects the href of a, area and link; the src of img, script, frame, iframe, embed and
// input; and the background of body, table and td, in document order. Returns false when the
// parser could not read the page at all (the links found so far are then meaningless).
bool ReadPageLinks(std::string_view bytes, std::vector<PageLink>& links);

}  // namespace check
