// The url(...) and @import references of CSS: of a style sheet, a <style> block or a style
// attribute.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "check/PageLinks.h"
#include "text/LineBreaks.h"

namespace check {

// Adds the references of the CSS in [from, to) of `page`, each with its line from `lines` (a
// counter over `page`) and its place in `page`, and its value read in `encoding` as
// SetLinkValue reads it. Comments are skipped and strings read whole.
void ReadCssReferences(std::string_view page, size_t from, size_t to, text::LineCounter& lines,
                       std::vector<PageLink>& links, const std::string& encoding = {});

}  // namespace check
