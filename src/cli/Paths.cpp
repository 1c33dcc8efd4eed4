/*
 * Reads the whole stream into memory first, because TStrings splits the complete text, then copies
 * the lines out in order.
 */
#include "cli/Paths.h"

#include <iterator>

#include "vcl/core/Classes.h"

namespace cli {

std::vector<std::string> ReadListLines(std::istream& in) {
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  vcl::TStrings lines;
  lines.AdoptText(std::move(bytes));
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(lines.Count()));
  for (int i = 0; i < lines.Count(); ++i)
    out.emplace_back(lines.Get(i));
  return out;
}

}  // namespace cli
