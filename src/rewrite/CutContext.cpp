#include "rewrite/CutContext.h"

#include <algorithm>
#include <string>

#include "text/Ascii.h"
#include "text/LineBreaks.h"

namespace rewrite {

namespace {

using text::IsSpace;
using text::StartsIgnoringCase;

// The position of the first `word` (lowercase) in text[from, end) in any letter case, or end.
size_t FindNoCase(std::string_view text, size_t from, size_t end, std::string_view word) {
  if (from >= end)
    return end;
  const auto found = std::search(text.begin() + from, text.begin() + end, word.begin(), word.end(),
                                 [](char a, char b) { return text::LowerChar(a) == b; });
  return static_cast<size_t>(found - text.begin());
}

// "<script" or "<style" as a whole tag name: followed by white space, "/" or ">".
bool OpensElement(std::string_view text, size_t at, std::string_view name) {
  if (!StartsIgnoringCase(text, at + 1, name))
    return false;
  const size_t after = at + 1 + name.size();
  return after < text.size() && (IsSpace(text[after]) || text[after] == '>' || text[after] == '/');
}

// Where the element or comment opened at `at` ends (the position after its end), searching no
// further than `end`; `end` when it is still open there.
size_t CloseOf(std::string_view text, size_t at, size_t end, CutInside kind) {
  switch (kind) {
    case CutInside::kComment: {
      const size_t close = text.substr(0, end).find("-->", at + 4);
      return close == std::string_view::npos ? end : close + 3;
    }
    case CutInside::kScript: {
      const size_t close = FindNoCase(text, at + 7, end, "</script");
      return close == end ? end : close + 8;
    }
    case CutInside::kStyle: {
      const size_t close = FindNoCase(text, at + 6, end, "</style");
      return close == end ? end : close + 7;
    }
    case CutInside::kNothing:
      break;
  }
  return end;
}

// What is open at byte `end`: walks the tags before it once, skipping each comment, script
// and style element whole, since their text holds no tags.
CutInside OpenAt(std::string_view page, size_t end) {
  size_t at = 0;
  while (true) {
    at = page.substr(0, end).find('<', at);
    if (at == std::string_view::npos)
      return CutInside::kNothing;
    CutInside kind = CutInside::kNothing;
    if (page.substr(at, 4) == "<!--")
      kind = CutInside::kComment;
    else if (OpensElement(page, at, "script"))
      kind = CutInside::kScript;
    else if (OpensElement(page, at, "style"))
      kind = CutInside::kStyle;
    if (kind == CutInside::kNothing) {
      ++at;
      continue;
    }
    const size_t close = CloseOf(page, at, end, kind);
    if (close >= end)
      return kind;
    at = close;
  }
}

// The bytes after "</body>" at `offset` that are not white space or a closing body or html tag.
size_t DroppedAfterBody(std::string_view page, size_t offset) {
  size_t dropped = 0;
  for (size_t at = offset + 7; at < page.size();) {
    if (StartsIgnoringCase(page, at, "</body>") || StartsIgnoringCase(page, at, "</html>")) {
      at += 7;
    } else {
      dropped += IsSpace(page[at]) ? 0 : 1;
      ++at;
    }
  }
  return dropped;
}

}  // namespace

size_t CutOffset(std::string_view page, const CutPoint& cut) {
  size_t start = 0;
  for (int line = 0; line < cut.line; ++line) {
    const text::Break brk = text::NextBreak(page, start);
    if (!brk.found())
      return page.size();
    start = brk.end();
  }
  return std::min(page.size(), start + (cut.column > 0 ? cut.column - 1 : 0));
}

CutContext InspectCut(std::string_view page, const CutPoint& cut) {
  CutContext context;
  if (cut.reason == CutReason::kNone)
    return context;
  context.offset = CutOffset(page, cut);
  context.inside = OpenAt(page, context.offset);
  if (cut.reason == CutReason::kBodyTag)
    context.dropped_after_body = DroppedAfterBody(page, context.offset);
  return context;
}

std::string_view Describe(CutInside inside) {
  switch (inside) {
    case CutInside::kScript:
      return "a <script> element";
    case CutInside::kStyle:
      return "a <style> element";
    case CutInside::kComment:
      return "a comment";
    case CutInside::kNothing:
      break;
  }
  return "nothing";
}

}  // namespace rewrite
