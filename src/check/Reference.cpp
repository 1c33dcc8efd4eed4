/*
 * Decides whether a reference leads to a file of the site and, if so, cuts its path into decoded
 * segments. IsWindowsPath and ParseLocalReference each run the value through Clean first, so both
 * judge it with backslashes already turned into slashes. LinkFixer asks the first and parses only
 * what it turns down. EscapedByte is the one test of what counts as an escape, for PercentDecode
 * as for LinkFixer's respelling.
 */
#include "check/Reference.h"

#include "text/Ascii.h"

namespace check {

namespace {

using text::IsAlpha;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A slash before any colon ends the search, so "a/b:c" is a path while "mailto:x" has a scheme.
bool HasScheme(std::string_view v) {
  if (v.empty() || !IsAlpha(v[0]))
    return false;
  for (size_t i = 1; i < v.size(); ++i) {
    char c = v[i];
    if (c == ':')
      return true;
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.')
      return false;
  }
  return false;
}

// Browsers drop leading and trailing C0 controls and spaces, and tabs and line ends anywhere.
// The cleaned value is a view of `value` itself when nothing inside it is dropped or turned,
// else of `buffer`, which receives it.
std::string_view Clean(std::string_view value, std::string& buffer) {
  size_t begin = 0;
  size_t end = value.size();
  while (begin < end && static_cast<unsigned char>(value[begin]) <= 0x20)
    ++begin;
  while (end > begin && static_cast<unsigned char>(value[end - 1]) <= 0x20)
    --end;
  const std::string_view v = value.substr(begin, end - begin);
  size_t first = 0;
  while (first < v.size() && v[first] != '\t' && v[first] != '\n' && v[first] != '\r' &&
         v[first] != '\\')
    ++first;
  if (first == v.size())
    return v;
  // The result points into the caller's buffer, which must outlive it: "a\b" comes back as "a/b".
  buffer.assign(v.data(), first);
  for (size_t i = first; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '\t' || c == '\n' || c == '\r')
      continue;
    buffer += c == '\\' ? '/' : c;
  }
  return buffer;
}

}  // namespace

bool IsWindowsPath(std::string_view value) {
  std::string buffer;
  const std::string_view v = Clean(value, buffer);  // backslashes are slashes from here on
  auto drive_at = [&v](size_t i) {
    return v.size() >= i + 2 && IsAlpha(v[i]) && (v[i + 1] == ':' || v[i + 1] == '|') &&
           (v.size() == i + 2 || v[i + 2] == '/');
  };
  if (drive_at(0) && v[1] == ':')
    return true;
  // Clean has made "\\server" look like "//server", a URL on another host, so the share is told by
  // the backslashes of the uncleaned value, past its leading white space.
  const std::string_view raw = value.substr(0, value.find_first_not_of(" \t\n\r\f"));
  if (raw.size() < value.size() && value.substr(raw.size()).starts_with("\\\\"))
    return true;
  if (!text::StartsIgnoringCase(v, 0, "file:"))
    return false;
  size_t i = 5;
  size_t slashes = 0;
  while (i < v.size() && v[i] == '/') {
    ++i;
    ++slashes;
  }
  if (drive_at(i))
    return true;
  // file://server/share: a host other than the machine itself.
  if (slashes != 2)
    return false;
  const std::string host = text::LowerCase(v.substr(i, v.find('/', i) - i));
  return !host.empty() && host != "localhost";
}

// `i` must be less than text.size(). "%4B" gives 4 * 16 + 11 = 75, "K"; a "%" without two hex
// digits after it gives nothing.
std::optional<char> EscapedByte(std::string_view text, size_t i) {
  if (text[i] != '%' || i + 2 >= text.size() || text::HexDigitValue(text[i + 1]) < 0 ||
      text::HexDigitValue(text[i + 2]) < 0)
    return std::nullopt;
  return static_cast<char>(text::HexDigitValue(text[i + 1]) * 16 +
                           text::HexDigitValue(text[i + 2]));
}

std::string PercentDecode(std::string_view text) {
  if (text.find('%') == std::string_view::npos)
    return std::string(text);
  std::string out;
  out.reserve(text.size());
  // One pass only: "%2541" becomes "%41", not "A".
  for (size_t i = 0; i < text.size(); ++i) {
    if (const std::optional<char> byte = EscapedByte(text, i)) {
      out += *byte;
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<LocalReference> ParseLocalReference(std::string_view value) {
  std::string buffer;
  const std::string_view v = Clean(value, buffer);
  if (v.empty() || v[0] == '#' || v[0] == '?' || v.starts_with("//") || HasScheme(v))
    return std::nullopt;
  size_t path_end = 0;
  while (path_end < v.size() && v[path_end] != '?' && v[path_end] != '#')
    ++path_end;
  const std::string_view path = v.substr(0, path_end);
  LocalReference ref;
  // The test above leaves at least one byte of path here.
  ref.rooted = path[0] == '/';
  size_t pos = 0;
  // With `<=`, a path ending in a slash gets one more, empty segment: "img/" ends with
  // names_folder set.
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos)
      slash = path.size();
    // Decoded after the cut, so "%2F" stays inside its segment. A ".." is kept for the resolver.
    std::string segment = PercentDecode(path.substr(pos, slash - pos));
    const bool last = slash == path.size();
    pos = slash + 1;
    ref.names_folder = last && (segment.empty() || segment == "." || segment == "..");
    if (segment.empty() || segment == ".")
      continue;
    ref.segments.push_back(std::move(segment));
  }
  return ref;
}

}  // namespace check
