/*
 * Collects the references in a stretch of CSS with one forward pass. Run looks at the byte at i_
 * and either steps over it or hands over to Url or Import, which pass what they find to Take and
 * move i_ on themselves. Offsets count from the start of the whole text, not of the range, so they
 * can be stored in the links as they are. ReadCssLinks runs the same pass over separate CSS and
 * then shifts the offsets.
 */
#include "check/CssReferences.h"

#include <string>

#include "text/Ascii.h"

namespace check {

namespace {

// CSS: comments are skipped, strings are read whole, and url( ) and @import give references.
class CssScanner {
 public:
  CssScanner(std::string_view s, size_t from, size_t to, text::LineCounter& lines,
             std::vector<PageLink>& links, const std::string& encoding)
      : s_(s), i_(from), to_(to), lines_(lines), links_(links), encoding_(encoding) {}

  void Run() {
    while (i_ < to_) {
      const char c = s_[i_];
      if (c == '/' && i_ + 1 < to_ && s_[i_ + 1] == '*') {
        // The search ends at to_, so a comment not closed within the range takes up the rest of
        // it.
        const size_t close = s_.substr(0, to_).find("*/", i_ + 2);
        i_ = close == std::string_view::npos ? to_ : close + 2;
      } else if (c == '"' || c == '\'') {
        i_ = StringEnd(i_);
      } else if (c == '\\') {
        // The escaped byte is skipped too, so an escaped quote opens no string.
        i_ += 2;
      } else if ((c == 'u' || c == 'U') &&
                 text::StartsIgnoringCase(s_.substr(0, to_), i_, "url(") &&
                 (i_ == 0 || !IsNameByte(s_[i_ - 1]))) {
        Url(i_ + 4, LinkKind::kPlain);
      } else if (c == '@' && text::StartsIgnoringCase(s_.substr(0, to_), i_ + 1, "import")) {
        Import(i_ + 7);
      } else {
        ++i_;
      }
    }
  }

 private:
  // Tested on the byte before "url(", so that a longer name such as "myurl(" gives no reference.
  static bool IsNameByte(char c) {
    return text::IsAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  }
  size_t SkipSpace(size_t i) const {
    while (i < to_ && text::IsSpace(s_[i]))
      ++i;
    return i;
  }
  // The offset after the string that opens at `open`.
  size_t StringEnd(size_t open) const {
    size_t i = open + 1;
    // A bare line feed also ends the string, which keeps a missing quote from swallowing the lines
    // below.
    while (i < to_ && s_[i] != s_[open] && s_[i] != '\n')
      i += s_[i] == '\\' ? 2 : 1;
    return i < to_ ? i + 1 : to_;
  }
  void Take(size_t from, size_t to, LinkKind kind) {
    if (to <= from)
      return;
    PageLink link{lines_.At(from), {}, kind, from, to - from};
    SetLinkValue(link, s_.substr(from, to - from), encoding_);
    links_.push_back(std::move(link));
  }
  // After "url(": a quoted string or the bytes up to ")".
  void Url(size_t i, LinkKind kind) {
    i = SkipSpace(i);
    if (i < to_ && (s_[i] == '"' || s_[i] == '\'')) {
      const size_t end = StringEnd(i);
      // In url("a.png") at offset 0, i is 4 and end is 11, so bytes 5 to 9 are taken. The first
      // test keeps a lone opening quote from passing as its own closing one.
      Take(i + 1, end > i + 1 && s_[end - 1] == s_[i] ? end - 1 : end, kind);
      i_ = end;
      return;
    }
    size_t end = i;
    while (end < to_ && s_[end] != ')')
      ++end;
    size_t last = end;
    while (last > i && text::IsSpace(s_[last - 1]))
      --last;
    Take(i, last, kind);
    i_ = end < to_ ? end + 1 : to_;
  }
  void Import(size_t i) {
    i = SkipSpace(i);
    // Set first, so that Run goes on from here when neither a string nor url( follows.
    i_ = i;
    if (i < to_ && (s_[i] == '"' || s_[i] == '\'')) {
      const size_t end = StringEnd(i);
      Take(i + 1, end > i + 1 && s_[end - 1] == s_[i] ? end - 1 : end, LinkKind::kStylesheet);
      i_ = end;
    } else if (text::StartsIgnoringCase(s_.substr(0, to_), i, "url(")) {
      Url(i + 4, LinkKind::kStylesheet);
    }
  }

  std::string_view s_;
  size_t i_;
  size_t to_;
  text::LineCounter& lines_;
  std::vector<PageLink>& links_;
  const std::string& encoding_;
};

}  // namespace

void ReadCssReferences(std::string_view page, size_t from, size_t to, text::LineCounter& lines,
                       std::vector<PageLink>& links, const std::string& encoding) {
  CssScanner(page, from, to, lines, links, encoding).Run();
}

void ReadCssLinks(std::string_view css, std::vector<PageLink>& links, long line, size_t offset,
                  const std::string& encoding) {
  text::LineCounter lines(css, line);
  const size_t first = links.size();
  ReadCssReferences(css, 0, css.size(), lines, links, encoding);
  // Starts at first because the links already in the list have their final offsets.
  for (size_t i = first; i < links.size(); ++i) {
    if (links[i].offset != kNoOffset)
      links[i].offset += offset;
  }
}

}  // namespace check
