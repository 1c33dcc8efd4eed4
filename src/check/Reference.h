// What a link's value asks a web server for, once it is known to name a local file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace check {

// The path part of a local reference, split into its decoded segments. ".." segments are kept
// for the resolver; "." and empty segments are dropped.
struct LocalReference {
  bool rooted = false;        // began with "/": taken from the site's root
  bool names_folder = false;  // ended with "/" (or "/." or "/.."): must be a folder
  std::vector<std::string> segments;
};

// The local path a link value names, the way a browser reads it: surrounding spaces and
// control bytes are dropped, and tabs and line ends anywhere; "\" counts as "/"; the
// "?query" and "#fragment" are cut off; each segment's percent-escapes are decoded (so an
// escaped "/" stays inside its segment). Nothing is returned for a value with a scheme
// ("http:", "mailto:"...), one that begins with "//", or one that names the page itself (empty,
// or only a query or a fragment).
std::optional<LocalReference> ParseLocalReference(std::string_view value);

// Whether a value is a path on a Windows machine rather than a URL: a drive letter
// ("C:\My Site\Page.htm", "C:/x.gif"), a UNC path ("\\server\share"), or a file: URL with a
// drive letter or a server ("file:///D:/x.gif", "file://server/share/x.gif"). None of them can
// work once the site is on a server.
bool IsWindowsPath(std::string_view value);

// Decodes each "%" followed by two hex digits into its byte; any other "%" stays.
std::string PercentDecode(std::string_view text);

// The byte of the escape "%XX" at text[i], if one stands there.
std::optional<char> EscapedByte(std::string_view text, size_t i);

}  // namespace check
