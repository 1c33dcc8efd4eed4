// ASCII letter case and white space: the one case mapping the program uses. Every byte outside
// A to Z and a to z keeps its case (Cyrillic included), so a comparison made with these
// helpers never depends on the locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Maps the bytes A to Z to a to z and leaves every other byte unchanged.
constexpr char LowerChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string LowerCase(std::string_view s);

constexpr bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The value of a hexadecimal digit (0-9, a-f, A-F); -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// HTML's white space: space, tab, LF, CR and form feed.
constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Whether `text` is `lower` (written in lowercase) in any letter case.
constexpr bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size())
    return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (LowerChar(text[i]) != lower[i])
      return false;
  }
  return true;
}

// Whether `text` at byte `at` begins with `lower` (written in lowercase) in any letter case;
// false when `at` is past the end.
constexpr bool StartsIgnoringCase(std::string_view text, size_t at, std::string_view lower) {
  return at <= text.size() && text.size() - at >= lower.size() &&
         EqualsIgnoringCase(text.substr(at, lower.size()), lower);
}

// Where `lower` (written in lowercase, not empty) first occurs in `text` in any letter case;
// npos when it does not. Only the places that hold its first byte, in either case, found a
// memchr at a time, are compared.
size_t FindIgnoringCase(std::string_view text, std::string_view lower);

}  // namespace text
