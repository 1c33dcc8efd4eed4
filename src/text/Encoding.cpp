/*
 * Works out which encoding a page or style sheet is in, and converts text between that encoding
 * and UTF-8 through iconv. Detection looks for a byte order mark first, then a declared label, and
 * then falls back on a default. Declared labels go through CanonicalEncoding, which maps the
 * browsers' aliases and asks iconv about the rest. The conversion functions compare names with
 * "UTF-8" exactly, so they need that canonical spelling. No state is kept between calls: each
 * conversion opens and closes its own iconv descriptor, and a failed one gives an empty optional.
 */
#include "text/Encoding.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <utility>

#include "text/Ascii.h"
#include "text/Utf8.h"

namespace text {

namespace {

// A <meta> tag that begins beyond this many bytes is not seen.
constexpr size_t kPrescanBytes = 1024;

// Labels as browsers read them, where iconv's own names differ or mean something else.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kAliases = {{
    {"utf8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"unicode-1-1-utf-8", "UTF-8"},
    {"ascii", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"latin1", "windows-1252"},
    {"l1", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"cp1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"utf-16", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"utf-16be", "UTF-16BE"},
}};

bool IsAscii(std::string_view bytes) {
  for (char c : bytes) {
    // Where char is signed, bytes from 0x80 up are negative, and without the cast the comparison
    // would never hold.
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
  }
  return true;
}

// `prefix` must be in lowercase, since only the bytes of `text` are lowered.
bool StartsNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size())
    return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (LowerChar(text[i]) != prefix[i])
      return false;
  }
  return true;
}

// UTF-16 and UTF-32 under any of their names: two or four bytes a character.
bool IsWide(std::string_view encoding) {
  // Matching by prefix also catches the names with a byte order, such as "UTF-16LE". The empty
  // name matches nothing and so is not wide.
  for (std::string_view wide :
       {"utf-16", "utf16", "utf-32", "utf32", "ucs-2", "ucs2", "ucs-4", "ucs4", "unicode"}) {
    if (StartsNoCase(encoding, wide))
      return true;
  }
  return false;
}

// The encodings that shift between character sets with escape sequences.
bool Shifts(std::string_view encoding) {
  for (std::string_view shifting :
       {"iso-2022", "iso2022", "iso_2022", "csiso2022", "utf-7", "utf7", "hz"}) {
    if (StartsNoCase(encoding, shifting))
      return true;
  }
  return false;
}

// A label made only of the characters encoding names use, so that nothing else ever reaches
// iconv_open.
bool IsPlainLabel(std::string_view label) {
  if (label.empty() || label.size() > 40)
    return false;
  for (char c : label) {
    // The slash is left out because glibc's iconv reads what follows "//" in a name as options,
    // such as "//IGNORE", which change how it converts.
    if (!IsAlpha(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_' && c != '.' && c != ':')
      return false;
  }
  return true;
}

bool IconvKnows(const std::string& name) {
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    return false;
  iconv_close(cd);
  return true;
}

std::optional<std::string> Convert(std::string_view in, const std::string& from,
                                   const std::string& to) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    return std::nullopt;
  // Twice the input is only a first guess. Nine euro signs in windows-1252 are 9 bytes and get 26,
  // but need 27 in UTF-8: iconv stops with E2BIG after eight of them (24 bytes), the buffer grows
  // to 52, and the next round goes on with the ninth.
  std::string out(in.size() * 2 + 8, '\0');
  char* src = const_cast<char*>(in.data());  // iconv's signature; it does not write there
  size_t src_left = in.size();
  size_t done = 0;
  bool ok = true;
  while (src_left > 0) {
    // Worked out afresh in each round, because the resize below may move the buffer. `src` and
    // `src_left` are moved on by iconv itself, so no input is converted twice.
    char* dst = out.data() + done;
    size_t dst_left = out.size() - done;
    const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    done = out.size() - dst_left;
    if (r != static_cast<size_t>(-1))
      break;
    if (errno != E2BIG) {  // an invalid or cut-short sequence, or no form in `to`
      ok = false;
      break;
    }
    out.resize(out.size() * 2);
  }
  iconv_close(cd);
  if (!ok)
    return std::nullopt;
  // Cuts off the unused zero bytes that the buffer was filled with.
  out.resize(done);
  return out;
}

std::string_view ByteOrderMark(std::string_view page) {
  using namespace std::string_view_literals;
  if (page.starts_with("\xEF\xBB\xBF"))
    return "UTF-8";
  // UTF-32LE's mark begins with UTF-16LE's.
  if (page.starts_with("\xFF\xFE\0\0"sv))
    return "UTF-32LE";
  // The sv suffix keeps the zero bytes in the literal. As a plain C string it would end at the
  // first one, be empty, and match every page.
  if (page.starts_with("\0\0\xFE\xFF"sv))
    return "UTF-32BE";
  if (page.starts_with("\xFE\xFF"))
    return "UTF-16BE";
  if (page.starts_with("\xFF\xFE"))
    return "UTF-16LE";
  return {};
}

// `needle` must be in lowercase. A `from` beyond the end gives npos, so callers can step on from a
// match without checking.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from) {
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && LowerChar(hay[i + k]) == needle[k])
      ++k;
    if (k == needle.size())
      return i;
  }
  return std::string_view::npos;
}

// The value after "charset" and "=" in one <meta> tag's text, or "".
std::string_view CharsetIn(std::string_view tag) {
  for (size_t at = FindNoCase(tag, "charset", 0); at != std::string_view::npos;
       at = FindNoCase(tag, "charset", at + 1)) {
    // 7 is the length of "charset". In content="text/html; charset=koi8-r" the value begins after
    // the "=" and ends at the closing quote, giving koi8-r. A "charset" with no "=" after it is
    // passed by, and the search goes on from the next byte.
    size_t i = at + 7;
    while (i < tag.size() && IsSpace(tag[i]))
      ++i;
    if (i >= tag.size() || tag[i] != '=')
      continue;
    ++i;
    while (i < tag.size() && IsSpace(tag[i]))
      ++i;
    if (i < tag.size() && (tag[i] == '"' || tag[i] == '\''))
      ++i;
    size_t end = i;
    while (end < tag.size() && !IsSpace(tag[end]) &&
           std::string_view("\"';>/").find(tag[end]) == std::string_view::npos)
      ++end;
    if (end > i)
      return tag.substr(i, end - i);
  }
  return {};
}

}  // namespace

std::string CanonicalEncoding(std::string_view label) {
  while (!label.empty() && IsSpace(label.front()))
    label.remove_prefix(1);
  while (!label.empty() && IsSpace(label.back()))
    label.remove_suffix(1);
  std::string lower(label);
  for (char& c : lower)
    c = LowerChar(c);
  // The aliases come before iconv is asked, since it knows some of these labels in another sense:
  // its latin1 has control characters at 0x80 to 0x9F, where windows-1252 has mostly printable
  // ones.
  for (const auto& [alias, name] : kAliases) {
    if (lower == alias)
      return std::string(name);
  }
  if (!IsPlainLabel(lower) || !IconvKnows(lower))
    return {};
  // Names outside the table stay in lowercase, so "KOI8-R" gives "koi8-r".
  return lower;
}

std::string DeclaredEncoding(std::string_view page) {
  if (std::string_view bom = ByteOrderMark(page); !bom.empty())
    return std::string(bom);
  const std::string_view head = page.substr(0, kPrescanBytes);
  for (size_t at = FindNoCase(head, "<meta", 0); at != std::string_view::npos;
       at = FindNoCase(head, "<meta", at + 5)) {
    const size_t end = head.find('>', at);
    // A tag cut off by the end of the prescan is searched as far as it goes.
    const std::string_view tag =
        head.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // The first tag with a charset value decides, even when its label is unknown: the result is
    // then "", and later tags are not looked at.
    if (std::string_view label = CharsetIn(tag); !label.empty()) {
      std::string name = CanonicalEncoding(label);
      // A page read as bytes cannot declare itself UTF-16 (or UTF-32) in ASCII; browsers take
      // it as UTF-8.
      return IsWide(name) ? "UTF-8" : name;
    }
  }
  return {};
}

std::string PageEncoding(std::string_view page, const std::string& chosen) {
  if (!chosen.empty())
    return chosen;
  if (std::string declared = DeclaredEncoding(page); !declared.empty())
    return declared;
  // A page in plain ASCII is well-formed UTF-8 and counts as that. A lone 0xE9 followed by a space
  // is not, and gives windows-1252.
  return IsValidUtf8(page) ? "UTF-8" : "windows-1252";
}

std::string SheetEncoding(std::string_view sheet, const std::string& linking) {
  if (std::string_view bom = ByteOrderMark(sheet); !bom.empty())
    return std::string(bom);
  // Exactly these bytes, as CSS requires: `@charset "NAME";`.
  constexpr std::string_view kRule = "@charset \"";
  if (sheet.starts_with(kRule)) {
    const size_t end = sheet.find("\";", kRule.size());
    // The limit is the longest label IsPlainLabel accepts. An unknown name falls through to
    // `linking`, as if there were no rule.
    if (end != std::string_view::npos && end - kRule.size() <= 40) {
      const std::string name = CanonicalEncoding(sheet.substr(kRule.size(), end - kRule.size()));
      if (!name.empty())
        return IsWide(name) ? "UTF-8" : name;
    }
  }
  return linking.empty() ? "UTF-8" : linking;
}

bool ReadsByteForByte(std::string_view encoding) {
  return !IsWide(encoding) && !Shifts(encoding);
}

std::optional<std::string> ToUtf8(std::string_view bytes, const std::string& encoding) {
  if (encoding == "UTF-8")
    return IsValidUtf8(bytes) ? std::optional<std::string>(std::string(bytes)) : std::nullopt;
  // Bytes below 0x80 are already their own UTF-8 here, so iconv is not needed. The first test
  // matters: ISO-2022-JP text is all ASCII bytes too, but they may stand for other characters.
  if (ReadsByteForByte(encoding) && IsAscii(bytes))
    return std::string(bytes);
  return Convert(bytes, encoding, "UTF-8");
}

std::optional<std::string> PageAsUtf8(std::string_view bytes, const std::string& encoding) {
  // No ASCII shortcut is taken, because in the encodings this serves an ASCII byte need not be
  // that character.
  return Convert(bytes, encoding, "UTF-8");
}

std::optional<std::string> FromUtf8(std::string_view utf8, const std::string& encoding) {
  if (!IsValidUtf8(utf8))
    return std::nullopt;
  // Wide encodings must be converted even for ASCII text: "A" is the two bytes 41 00 in UTF-16LE.
  if (encoding == "UTF-8" || (ReadsByteForByte(encoding) && IsAscii(utf8)))
    return std::string(utf8);
  return Convert(utf8, "UTF-8", encoding);
}

}  // namespace text
