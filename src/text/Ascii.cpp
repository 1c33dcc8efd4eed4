#include "text/Ascii.h"

namespace text {

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = LowerChar(c);
  return out;
}

}  // namespace text
