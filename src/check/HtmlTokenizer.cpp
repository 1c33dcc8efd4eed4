#include "check/HtmlTokenizer.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "text/Ascii.h"

namespace check {

namespace {

using text::IsAlpha;
using text::IsSpace;

constexpr size_t kCutOff = static_cast<size_t>(-1);

// What a byte ends inside a tag: the classes are bits, so that each loop asks one question.
enum : std::uint8_t { kSpace = 1, kSlash = 2, kClose = 4, kEquals = 8 };

constexpr std::array<std::uint8_t, 256> kClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    if (IsSpace(static_cast<char>(c)))
      classes[c] |= kSpace;
  }
  classes['/'] |= kSlash;
  classes['>'] |= kClose;
  classes['='] |= kEquals;
  return classes;
}();

constexpr bool Is(char c, std::uint8_t classes) {
  return (kClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

// Elements whose content is text up to their own end tag. Inside noscript, markup is read as
// markup: a page seen without scripts shows it.
bool IsRawText(std::string_view tag) {
  if (tag.empty())
    return false;
  switch (tag[0]) {
    case 's':
      return tag == "script" || tag == "style";
    case 'x':
      return tag == "xmp";
    case 'i':
      return tag == "iframe";
    case 'n':
      return tag == "noembed" || tag == "noframes";
    case 't':
      return tag == "textarea" || tag == "title";
    default:
      return false;
  }
}

class Tokenizer {
 public:
  Tokenizer(std::string_view page, TagVisitor& visitor) : s_(page), visitor_(visitor) {}

  void Run() {
    size_t i = 0;
    while (i < s_.size()) {
      const void* lt = std::memchr(s_.data() + i, '<', s_.size() - i);
      if (lt == nullptr)
        return;
      i = static_cast<size_t>(static_cast<const char*>(lt) - s_.data());
      i = AfterMarkup(i);
    }
  }

 private:
  size_t AfterMarkup(size_t lt);
  size_t AfterComment(size_t lt);
  size_t UpTo(size_t from, char c) const {
    const size_t at = s_.find(c, from);
    return at == std::string_view::npos ? s_.size() : at + 1;
  }
  size_t ReadTag(size_t at, std::vector<Attribute>& attributes);
  size_t AfterRawText(size_t from, std::string_view tag, size_t& text_end);

  std::string_view s_;
  TagVisitor& visitor_;
  std::vector<Attribute> attributes_;
  std::string tag_;
};

size_t Tokenizer::AfterComment(size_t lt) {
  size_t j = lt + 4;
  if (j < s_.size() && s_[j] == '>')
    return j + 1;
  if (j + 1 < s_.size() && s_[j] == '-' && s_[j + 1] == '>')
    return j + 2;
  for (;;) {
    const size_t dash = s_.find("--", j);
    if (dash == std::string_view::npos)
      return s_.size();
    size_t k = dash + 2;
    while (k < s_.size() && s_[k] == '-')
      ++k;
    if (k < s_.size() && s_[k] == '>')
      return k + 1;
    if (k + 1 < s_.size() && s_[k] == '!' && s_[k + 1] == '>')
      return k + 2;
    j = k;
  }
}

size_t Tokenizer::AfterMarkup(size_t lt) {
  const size_t next = lt + 1;
  if (next >= s_.size())
    return s_.size();
  const char c = s_[next];
  if (c == '!') {
    if (s_.compare(next, 3, "!--") == 0)
      return AfterComment(lt);
    return UpTo(next, '>');  // a doctype or another bogus comment
  }
  if (c == '?')
    return UpTo(next, '>');
  if (c == '/') {
    if (next + 1 < s_.size() && IsAlpha(s_[next + 1])) {
      const size_t end = ReadTag(next + 1, attributes_);  // an end tag: nothing to take
      return end == kCutOff ? s_.size() : end;
    }
    return UpTo(next, '>');
  }
  if (!IsAlpha(c))
    return next;
  const size_t end = ReadTag(next, attributes_);
  if (end == kCutOff)
    return s_.size();  // a tag cut off by the end of the page is dropped, as a browser drops it
  visitor_.StartTag(tag_, attributes_);
  if (tag_ == "plaintext")
    return s_.size();
  if (!IsRawText(tag_))
    return end;
  const std::string tag = tag_;
  size_t text_end = s_.size();
  const size_t after = AfterRawText(end, tag, text_end);
  if (tag == "style")
    visitor_.StyleText(end, text_end);
  return after;
}

// Reads a tag's name (into tag_, in lowercase) and attributes from its name's first byte;
// returns the offset after its ">", or kCutOff when the page ends first.
size_t Tokenizer::ReadTag(size_t at, std::vector<Attribute>& attributes) {
  attributes.clear();
  const size_t n = s_.size();
  size_t i = at;
  while (i < n && !Is(s_[i], kSpace | kSlash | kClose))
    ++i;
  tag_.assign(s_.data() + at, i - at);
  for (char& c : tag_)
    c = text::LowerChar(c);
  while (i < n) {
    const char c = s_[i];
    if (Is(c, kSpace | kSlash)) {
      ++i;
      continue;
    }
    if (c == '>')
      return i + 1;
    Attribute a;
    a.name_at = i;
    ++i;  // the first byte belongs to the name, even "="
    while (i < n && !Is(s_[i], kSpace | kSlash | kClose | kEquals))
      ++i;
    a.name = s_.substr(a.name_at, i - a.name_at);
    while (i < n && Is(s_[i], kSpace))
      ++i;
    if (i < n && s_[i] == '=') {
      ++i;
      while (i < n && Is(s_[i], kSpace))
        ++i;
      a.has_value = true;
      if (i < n && (s_[i] == '"' || s_[i] == '\'')) {
        a.quote = s_[i];
        a.value_at = i + 1;
        const size_t close = s_.find(a.quote, a.value_at);
        if (close == std::string_view::npos)
          return kCutOff;
        a.value_size = close - a.value_at;
        i = close + 1;
      } else {
        a.value_at = i;
        while (i < n && !Is(s_[i], kSpace | kClose))
          ++i;
        a.value_size = i - a.value_at;
      }
    }
    attributes.push_back(a);
  }
  return kCutOff;
}

// The offset after the end tag of raw text that begins at `from`; `text_end` receives where
// the text ends.
size_t Tokenizer::AfterRawText(size_t from, std::string_view tag, size_t& text_end) {
  for (size_t i = from;;) {
    const size_t lt = s_.find("</", i);
    if (lt == std::string_view::npos)
      return s_.size();
    const size_t after = lt + 2 + tag.size();
    if (text::StartsIgnoringCase(s_, lt + 2, tag) &&
        (after == s_.size() || IsSpace(s_[after]) || s_[after] == '/' || s_[after] == '>')) {
      text_end = lt;
      const size_t end = ReadTag(lt + 2, attributes_);
      return end == kCutOff ? s_.size() : end;
    }
    i = lt + 2;
  }
}

}  // namespace

void ReadStartTags(std::string_view page, TagVisitor& visitor) {
  Tokenizer(page, visitor).Run();
}

}  // namespace check
