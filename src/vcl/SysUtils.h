// Small text helpers of the class library that the program uses.
#pragma once

#include <string>
#include <string_view>

namespace vcl {

// Maps the bytes A to Z to a to z and leaves every other byte unchanged (Cyrillic included).
constexpr char LowerChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

inline std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = LowerChar(c);
  return out;
}

}  // namespace vcl
