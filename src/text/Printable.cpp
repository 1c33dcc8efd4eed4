/*
 * Turns bytes and numbers into text for people: both escaping functions share one loop and differ
 * only in the test for the bytes that stay.
 */
#include "text/Printable.h"

namespace text {

namespace {

template <typename Keep>
std::string Escaped(std::string_view bytes, Keep keep) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (keep(c)) {
      out += static_cast<char>(c);
      continue;
    }
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

}  // namespace

std::string Printable(std::string_view bytes) {
  return Escaped(bytes, [](unsigned char c) { return c >= 0x20 && c != 0x7f; });
}

std::string PrintableAscii(std::string_view bytes) {
  return Escaped(bytes, [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

std::string Grouped(long long n) {
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // Counts the digits still to come: 1234567 gets commas before index 1 (6 left) and index 4 (3
    // left). Without i > 0, 123 would begin with one.
    if (i > 0 && (digits.size() - i) % 3 == 0)
      out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace text
