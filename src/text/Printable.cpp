/*
 * Builds display text for bytes and numbers, each function making a new string in one forward
 * pass. Printable steps through whole UTF-8 sequences, while PrintableAscii judges single bytes
 * through Escaped. Both write their escapes with AppendEscape, so a byte escaped by either looks
 * the same.
 */
#include "text/Printable.h"

#include "text/Utf8.h"

namespace text {

namespace {

// The unsigned type keeps both table indexes within 0 to 15: 0x1b gives digits 1 and b.
void AppendEscape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

template <typename Keep>
std::string Escaped(std::string_view bytes, Keep keep) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (keep(c))
      out += static_cast<char>(c);
    else
      AppendEscape(out, c);
  }
  return out;
}

bool IsC0(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

// U+0080 to U+009F in UTF-8: 0xC2 and a byte from 0x80 to 0x9F.
bool IsC1InUtf8(std::string_view bytes, size_t i) {
  return static_cast<unsigned char>(bytes[i]) == 0xC2 && i + 1 < bytes.size() &&
         static_cast<unsigned char>(bytes[i + 1]) <= 0x9F &&
         static_cast<unsigned char>(bytes[i + 1]) >= 0x80;
}

}  // namespace

std::string Printable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if (IsC0(c))
        AppendEscape(out, c);
      else
        out += static_cast<char>(c);
      ++i;
    } else if (IsC1InUtf8(bytes, i)) {
      // Tested before the general UTF-8 case, because C2 9B is well-formed and would otherwise be
      // copied unchanged.
      AppendEscape(out, c);
      AppendEscape(out, static_cast<unsigned char>(bytes[i + 1]));
      i += 2;
    } else if (const size_t n = Utf8SequenceLength(bytes, i)) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      // A byte outside UTF-8: a C1 control escaped, any other kept.
      if (c <= 0x9F)
        AppendEscape(out, c);
      else
        out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

std::string PrintableAscii(std::string_view bytes) {
  return Escaped(bytes, [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

std::string Grouped(long long n) {
  const std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out = n < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one at i = 1
    // (six left) and i = 4 (three left). Without i > 0, 123456 would start with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0)
      out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace text
