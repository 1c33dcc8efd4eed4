// A deliberately plain version of the page rewrite, written byte by byte straight from the
// rules, with no skip tables and no line list: the real scan is checked against it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

// The lines of a text the way a text box loads it: CR LF, a lone CR and a lone LF each end a
// line; an empty last line after a final break is not a line.
struct Lines {
  std::vector<std::string> lines;
  bool final_break = false;
};

Lines SplitLines(std::string_view bytes);

// The bytes with every CR LF, lone CR and lone LF turned into CR LF.
std::string NormalizeBreaks(std::string_view bytes);

struct Cut {
  int line = -1;      // from 0; -1 when the page was not cut
  size_t column = 0;  // from 1
  bool by_marker = false;
};

// The bytes a page is saved with after the replace run: `page` and `replacement` are file
// contents, `credit` the credit comment line.
std::string RewritePage(std::string_view page, std::string_view marker,
                        std::string_view replacement, std::string_view credit, Cut* cut);

}  // namespace reference
