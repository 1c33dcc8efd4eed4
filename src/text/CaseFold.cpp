/*
 * Folds names for comparison and lowers them for renaming, using the ASCII rule when the bytes are
 * not well-formed UTF-8. FoldCase hands utf8proc the whole name, so one character may become
 * several, while LowerName walks the name and maps code points one to one.
 */
#include "text/CaseFold.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include "text/Ascii.h"
#include "text/Utf8.h"

namespace text {

namespace {

bool IsAscii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  }
  return true;
}

std::string AsciiLower(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    c = LowerChar(c);
  return out;
}

void AppendCodePoint(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t buf[4];
  const utf8proc_ssize_t n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

}  // namespace

std::string FoldCase(std::string_view name) {
  if (IsAscii(name) || !IsValidUtf8(name))
    return AsciiLower(name);
  utf8proc_uint8_t* folded = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
                   static_cast<utf8proc_ssize_t>(name.size()), &folded,
                   static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_STABLE));
  // Ownership is taken before the error check, so the buffer is freed on either return.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(folded, &std::free);
  if (n < 0)  // a name utf8proc refuses (a NUL, say) is compared as bytes
    return AsciiLower(name);
  return std::string(reinterpret_cast<const char*>(folded), static_cast<size_t>(n));
}

std::string LowerName(std::string_view name, bool unicode) {
  if (!unicode || IsAscii(name) || !IsValidUtf8(name))
    return AsciiLower(name);
  std::string out;
  // Only a first guess: U+023A (two bytes) lowers to U+2C65 (three).
  out.reserve(name.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(name.size());
  // The UTF-8 check above keeps n positive; a negative n would make left grow and move p
  // backwards.
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    AppendCodePoint(out, utf8proc_tolower(cp));
    p += n;
    left -= n;
  }
  return out;
}

}  // namespace text
