// The local references a page or a style sheet makes, found as a browser's HTML tokenizer
// finds them, with the place of each in the page's bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace check {

enum class LinkKind {
  kPlain,       // a reference to resolve
  kBase,        // <base href>: later references are resolved from it
  kStylesheet,  // <link rel=stylesheet href> or @import: also a style sheet to read
};

inline constexpr size_t kNoOffset = static_cast<size_t>(-1);

// One reference: the line it is on (from 1) and its value, with character references decoded.
// Read with an encoding, the value is UTF-8: its bytes converted from the page's encoding, then
// its character references decoded; when its bytes are not valid in that encoding, it is
// `undecodable` and keeps them as the page has them. Read without one, the value keeps the page's
// own bytes; a character reference gives UTF-8 in a UTF-8 page and, below U+0100, the byte of that
// value in a page of any other encoding. `offset` and `length` are the value's bytes in the page
// when they are the value itself (no character reference in it), and kNoOffset otherwise.
struct PageLink {
  long line = 0;
  std::string value;
  LinkKind kind = LinkKind::kPlain;
  size_t offset = kNoOffset;
  size_t length = 0;
  bool undecodable = false;
};

// Collects, in document order: href of a, area and link; src of img, script, frame, iframe,
// embed, input, video, audio, source and track; srcset of img and source; poster of video;
// data of object; background of body, table and td; the href of base; the URL of a
// <meta http-equiv=refresh>; and url(...) and @import in style attributes and <style>
// blocks. Names of tags and attributes count in any letter case; the first of a repeated
// attribute counts. Comments, script and other raw text are passed over as a browser does.
// Work is linear in the size of the page. `encoding` (canonical, as text::PageEncoding gives
// it) is the one the values are read in; "" keeps their bytes.
void ReadPageLinks(std::string_view bytes, std::vector<PageLink>& links,
                   const std::string& encoding = {});

// The url(...) and @import references of a style sheet (of a file, or of a <style> block or
// a style attribute when `line` and `offset` give where `css` begins in its page), read in
// `encoding` as ReadPageLinks reads them.
void ReadCssLinks(std::string_view css, std::vector<PageLink>& links, long line = 1,
                  size_t offset = 0, const std::string& encoding = {});

// Sets `link`'s value to `raw` read in `encoding` ("" keeps the bytes): UTF-8, or the bytes
// themselves and `undecodable` when they are not valid in it.
void SetLinkValue(PageLink& link, std::string_view raw, const std::string& encoding);

}  // namespace check
