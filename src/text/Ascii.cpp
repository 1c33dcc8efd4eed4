/*
 * Lowercases ASCII text and searches it without regard to case, leaving the letter rules to the
 * header's inline helpers.
 */
#include "text/Ascii.h"

#include <algorithm>

namespace text {

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = LowerChar(c);
  return out;
}

size_t FindIgnoringCase(std::string_view text, std::string_view lower) {
  if (lower.empty() || text.size() < lower.size())
    return lower.empty() ? 0 : std::string_view::npos;
  const char first = lower[0];
  const char other = IsAlpha(first) ? static_cast<char>(first - 32) : first;
  const size_t last = text.size() - lower.size();
  size_t next_first = text.find(first),
         next_other = other == first ? std::string_view::npos : text.find(other);
  // Candidates come in rising order, and only the cursor that gave the last one moves on.
  // Searching "xAa" for "a" starts with the cursors at 2 and 1 and returns 1.
  for (;;) {
    const size_t at = std::min(next_first, next_other);
    if (at == std::string_view::npos || at > last)
      return std::string_view::npos;
    if (EqualsIgnoringCase(text.substr(at, lower.size()), lower))
      return at;
    if (at == next_first)
      next_first = text.find(first, at + 1);
    else
      next_other = text.find(other, at + 1);
  }
}

}  // namespace text
