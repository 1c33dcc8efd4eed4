/*
 * Checks UTF-8 by decoding it, and converts Latin-1 both ways. The whole-text check skips ASCII,
 * then steps by the length the single-sequence check returns, until that is 0.
 */
#include "text/Utf8.h"

namespace text {

size_t Utf8SequenceLength(std::string_view bytes, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
  const size_t left = bytes.size() - at;
  if (left == 0)
    return 0;
  if (p[0] < 0x80)
    return 1;
  // more counts the continuation bytes; min is the smallest value that needs this length. For C3
  // A9, cp goes from 3 to (3 << 6) | 0x29 = 0xE9, and the length is 2.
  size_t more;
  unsigned min;
  unsigned cp;
  if ((p[0] & 0xE0) == 0xC0) {
    more = 1, min = 0x80, cp = p[0] & 0x1F;
  } else if ((p[0] & 0xF0) == 0xE0) {
    more = 2, min = 0x800, cp = p[0] & 0x0F;
  } else if ((p[0] & 0xF8) == 0xF0) {
    more = 3, min = 0x10000, cp = p[0] & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which would read past the end of a cut-off sequence.
  if (left <= more)
    return 0;
  for (size_t k = 1; k <= more; ++k) {
    if ((p[k] & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  // Overlong forms fail here: C0 80 decodes to 0, below its min of 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return more + 1;
}

bool IsValidUtf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    // Runs of ASCII are the common case.
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80)
      ++at;
    if (at == bytes.size())
      return true;
    size_t n = Utf8SequenceLength(bytes, at);
    if (n == 0)
      return false;
    at += n;
  }
  return true;
}

void AppendLatin1AsUtf8(std::string& out, std::string_view latin1) {
  for (char ch : latin1) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  AppendLatin1AsUtf8(out, latin1);
  return out;
}

std::string Utf8ToLatin1(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // Leads up to C3 carry values below 0x100. A lead such as C4 is copied as it is, and so are
    // its continuation bytes after it.
    if ((c & 0xE0) == 0xC0 && c <= 0xC3 && i + 1 < utf8.size()) {
      out += static_cast<char>(((c & 0x03) << 6) | (utf8[i + 1] & 0x3F));
      i += 2;
    } else {
      out += utf8[i++];
    }
  }
  return out;
}

}  // namespace text
