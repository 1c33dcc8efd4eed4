#include "check/PageLinks.h"

#include <gumbo.h>

#include <array>
#include <cstring>
#include <memory>

#include "platform/PathText.h"
#include "platform/Utf8.h"

namespace check {

namespace {

using platform::LowerChar;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool EqualsIgnoringCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerChar(a[i]) != lower[i])
      return false;
  }
  return true;
}

bool StartsIgnoringCase(std::string_view text, size_t at, std::string_view lower) {
  return at <= text.size() && text.size() - at >= lower.size() &&
         EqualsIgnoringCase(text.substr(at, lower.size()), lower);
}

// Line numbers, counted forward as the scan goes: a lone CR, a lone LF and CR LF each end a
// line, as in the line list the rewriting works on.
class LineCounter {
 public:
  explicit LineCounter(std::string_view bytes, long first = 1) : bytes_(bytes), line_(first) {}
  long At(size_t offset) {
    for (; pos_ < offset && pos_ < bytes_.size(); ++pos_) {
      const char c = bytes_[pos_];
      if (c == '\n' || (c == '\r' && (pos_ + 1 == bytes_.size() || bytes_[pos_ + 1] != '\n')))
        ++line_;
    }
    return line_;
  }

 private:
  std::string_view bytes_;
  long line_;
  size_t pos_ = 0;
};

// A page that is not UTF-8 is taken byte for byte as ISO-8859-1 by the decoder; the decoded
// characters below U+0100 become those bytes again.
std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Utf8ToLatin1Bytes(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xE0) == 0xC0 && c <= 0xC3 && i + 1 < utf8.size()) {
      out += static_cast<char>(((c & 0x03) << 6) | (utf8[i + 1] & 0x3F));
      i += 2;
    } else {
      out += utf8[i++];
    }
  }
  return out;
}

const GumboNode* FindElement(const GumboNode* node, GumboTag tag) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)
    return nullptr;
  if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag)
    return node;
  const GumboVector& children =
      node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    if (const GumboNode* found = FindElement(static_cast<const GumboNode*>(children.data[i]), tag))
      return found;
  }
  return nullptr;
}

struct OutputFree {
  void operator()(GumboOutput* o) const { gumbo_destroy_output(&kGumboDefaultOptions, o); }
};

// Decodes the character references of one attribute value the way HTML5 does in attributes
// (where "&amp" before "=" or a letter stays as it is), by letting gumbo read a tag that holds
// only that value, quoted as it was in the page. Gumbo's whole-page parser is not used: its
// tree building takes quadratic time on deep nesting and on a tag with very many attributes.
std::string DecodeCharacterReferences(std::string_view raw, char quote, bool utf8_page) {
  if (raw.find('&') == std::string_view::npos)
    return std::string(raw);
  const std::string text = utf8_page ? std::string(raw) : Latin1ToUtf8(raw);
  std::string tag = "<a v=";
  if (quote != '\0')
    tag += quote;
  tag += text;
  if (quote != '\0')
    tag += quote;
  tag += '>';
  std::unique_ptr<GumboOutput, OutputFree> out(
      gumbo_parse_with_options(&kGumboDefaultOptions, tag.data(), tag.size()));
  const GumboNode* a = out ? FindElement(out->document, GUMBO_TAG_A) : nullptr;
  const GumboAttribute* v = a ? gumbo_get_attribute(&a->v.element.attributes, "v") : nullptr;
  if (v == nullptr)
    return std::string(raw);
  return utf8_page ? std::string(v->value) : Utf8ToLatin1Bytes(v->value);
}

struct Attribute {
  std::string_view name;  // as written
  size_t name_at = 0;
  size_t value_at = 0;  // the value's first byte, inside the quotes
  size_t value_size = 0;
  char quote = '\0';
  bool has_value = false;
};

// Which attributes of an element name other files. The tag name is in lowercase.
struct Wanted {
  std::array<const char*, 3> plain{};
  const char* srcset = nullptr;
};

Wanted WantedAttributes(std::string_view tag) {
  auto is = [tag](const char* name) { return tag == name; };
  if (is("a") || is("area"))
    return {{"href"}};
  if (is("img"))
    return {{"src"}, "srcset"};
  if (is("script") || is("frame") || is("iframe") || is("embed") || is("input") || is("audio") ||
      is("track"))
    return {{"src"}};
  if (is("source"))
    return {{"src"}, "srcset"};
  if (is("video"))
    return {{"src", "poster"}};
  if (is("object"))
    return {{"data"}};
  if (is("body") || is("table") || is("td"))
    return {{"background"}};
  return {};
}

// Elements whose content is text up to their own end tag. Inside noscript, markup is read as
// markup: a page seen without scripts shows it.
bool IsRawText(std::string_view tag) {
  for (const char* name :
       {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"}) {
    if (tag == name)
      return true;
  }
  return false;
}

class PageScanner {
 public:
  PageScanner(std::string_view bytes, std::vector<PageLink>& links)
      : s_(bytes), links_(links), lines_(bytes), utf8_(platform::IsValidUtf8(bytes)) {}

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

  // Reads the url() and @import references of CSS in [from, to) of the page.
  void Css(size_t from, size_t to);

 private:
  size_t AfterMarkup(size_t lt);
  size_t AfterComment(size_t lt);
  size_t UpTo(size_t from, char c) const {
    const size_t at = s_.find(c, from);
    return at == std::string_view::npos ? s_.size() : at + 1;
  }
  size_t ReadTag(size_t at, std::vector<Attribute>& attributes);
  size_t AfterRawText(size_t from, std::string_view tag, size_t& text_end);
  void TakeStartTag(std::string_view tag, const std::vector<Attribute>& attributes);
  const Attribute* Find(const std::vector<Attribute>& attributes, std::string_view name) const;
  std::string Value(const Attribute& a) const {
    return DecodeCharacterReferences(s_.substr(a.value_at, a.value_size), a.quote, utf8_);
  }
  bool Verbatim(const Attribute& a) const {
    return s_.substr(a.value_at, a.value_size).find('&') == std::string_view::npos;
  }
  void Add(const Attribute& a, LinkKind kind = LinkKind::kPlain);
  void AddPart(const Attribute& a, const std::string& value, size_t from, size_t size,
               LinkKind kind = LinkKind::kPlain);
  void Srcset(const Attribute& a);
  void Refresh(const Attribute& a);
  void StyleAttribute(const Attribute& a);

  std::string_view s_;
  std::vector<PageLink>& links_;
  LineCounter lines_;
  bool utf8_;
  std::vector<Attribute> attributes_;
  std::string tag_;
};

size_t PageScanner::AfterComment(size_t lt) {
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

size_t PageScanner::AfterMarkup(size_t lt) {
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
      return end == kNoOffset ? s_.size() : end;
    }
    return UpTo(next, '>');
  }
  if (!IsAlpha(c))
    return next;
  const size_t end = ReadTag(next, attributes_);
  if (end == kNoOffset)
    return s_.size();  // a tag cut off by the end of the page is dropped, as a browser drops it
  TakeStartTag(tag_, attributes_);
  if (tag_ == "plaintext")
    return s_.size();
  if (!IsRawText(tag_))
    return end;
  const std::string tag = tag_;
  size_t text_end = s_.size();
  const size_t after = AfterRawText(end, tag, text_end);
  if (tag == "style")
    Css(end, text_end);
  return after;
}

// Reads a tag's name (into tag_, in lowercase) and attributes from its name's first byte;
// returns the offset after its ">", or kNoOffset when the page ends first.
size_t PageScanner::ReadTag(size_t at, std::vector<Attribute>& attributes) {
  attributes.clear();
  tag_.clear();
  size_t i = at;
  while (i < s_.size() && !IsSpace(s_[i]) && s_[i] != '/' && s_[i] != '>')
    tag_ += LowerChar(s_[i++]);
  while (i < s_.size()) {
    const char c = s_[i];
    if (IsSpace(c) || c == '/') {
      ++i;
      continue;
    }
    if (c == '>')
      return i + 1;
    Attribute a;
    a.name_at = i;
    ++i;  // the first byte belongs to the name, even "="
    while (i < s_.size() && !IsSpace(s_[i]) && s_[i] != '/' && s_[i] != '>' && s_[i] != '=')
      ++i;
    a.name = s_.substr(a.name_at, i - a.name_at);
    while (i < s_.size() && IsSpace(s_[i]))
      ++i;
    if (i < s_.size() && s_[i] == '=') {
      ++i;
      while (i < s_.size() && IsSpace(s_[i]))
        ++i;
      a.has_value = true;
      if (i < s_.size() && (s_[i] == '"' || s_[i] == '\'')) {
        a.quote = s_[i];
        a.value_at = i + 1;
        const size_t close = s_.find(a.quote, a.value_at);
        if (close == std::string_view::npos)
          return kNoOffset;
        a.value_size = close - a.value_at;
        i = close + 1;
      } else {
        a.value_at = i;
        while (i < s_.size() && !IsSpace(s_[i]) && s_[i] != '>')
          ++i;
        a.value_size = i - a.value_at;
      }
    }
    attributes.push_back(a);
  }
  return kNoOffset;
}

// The offset after the end tag of raw text that begins at `from`; `text_end` receives where
// the text ends.
size_t PageScanner::AfterRawText(size_t from, std::string_view tag, size_t& text_end) {
  for (size_t i = from;;) {
    const size_t lt = s_.find("</", i);
    if (lt == std::string_view::npos)
      return s_.size();
    const size_t after = lt + 2 + tag.size();
    if (StartsIgnoringCase(s_, lt + 2, tag) &&
        (after == s_.size() || IsSpace(s_[after]) || s_[after] == '/' || s_[after] == '>')) {
      text_end = lt;
      const size_t end = ReadTag(lt + 2, attributes_);
      return end == kNoOffset ? s_.size() : end;
    }
    i = lt + 2;
  }
}

const Attribute* PageScanner::Find(const std::vector<Attribute>& attributes,
                                   std::string_view name) const {
  for (const Attribute& a : attributes) {
    if (EqualsIgnoringCase(a.name, name))
      return a.has_value ? &a : nullptr;  // the first of repeated attributes counts
  }
  return nullptr;
}

void PageScanner::Add(const Attribute& a, LinkKind kind) {
  PageLink link{lines_.At(a.name_at), Value(a), kind};
  if (Verbatim(a)) {
    link.offset = a.value_at;
    link.length = a.value_size;
  }
  links_.push_back(std::move(link));
}

// A reference that is a part [from, from + size) of an attribute's decoded value.
void PageScanner::AddPart(const Attribute& a, const std::string& value, size_t from, size_t size,
                          LinkKind kind) {
  PageLink link{lines_.At(a.name_at), value.substr(from, size), kind};
  if (Verbatim(a)) {
    link.offset = a.value_at + from;
    link.length = size;
  }
  links_.push_back(std::move(link));
}

// "a.jpg 1x, b.jpg 2x": each candidate is a URL up to white space, then descriptors up to a
// comma (outside parentheses).
void PageScanner::Srcset(const Attribute& a) {
  const std::string v = Value(a);
  size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && (IsSpace(v[i]) || v[i] == ','))
      ++i;
    const size_t start = i;
    while (i < v.size() && !IsSpace(v[i]))
      ++i;
    size_t end = i;
    const bool had_comma = end > start && v[end - 1] == ',';
    while (end > start && v[end - 1] == ',')
      --end;
    if (end > start)
      AddPart(a, v, start, end - start);
    if (had_comma)
      continue;
    int depth = 0;
    for (; i < v.size() && (depth > 0 || v[i] != ','); ++i)
      depth += v[i] == '(' ? 1 : v[i] == ')' && depth > 0 ? -1 : 0;
  }
}

// content="5; url=next.htm": the URL after the delay, with or without "url=", maybe quoted.
void PageScanner::Refresh(const Attribute& a) {
  const std::string v = Value(a);
  size_t i = 0;
  while (i < v.size() && IsSpace(v[i]))
    ++i;
  while (i < v.size() && ((v[i] >= '0' && v[i] <= '9') || v[i] == '.'))
    ++i;
  while (i < v.size() && IsSpace(v[i]))
    ++i;
  if (i < v.size() && (v[i] == ';' || v[i] == ','))
    ++i;
  while (i < v.size() && IsSpace(v[i]))
    ++i;
  if (StartsIgnoringCase(v, i, "url")) {
    size_t k = i + 3;
    while (k < v.size() && IsSpace(v[k]))
      ++k;
    if (k < v.size() && v[k] == '=') {
      i = k + 1;
      while (i < v.size() && IsSpace(v[i]))
        ++i;
    }
  }
  size_t end = v.size();
  if (i < v.size() && (v[i] == '"' || v[i] == '\'')) {
    const size_t close = v.find(v[i], i + 1);
    end = close == std::string::npos ? v.size() : close;
    ++i;
  }
  while (end > i && IsSpace(v[end - 1]))
    --end;
  if (end > i)
    AddPart(a, v, i, end - i);
}

void PageScanner::StyleAttribute(const Attribute& a) {
  if (Verbatim(a)) {
    Css(a.value_at, a.value_at + a.value_size);
    return;
  }
  std::vector<PageLink> found;
  ReadCssLinks(Value(a), found, lines_.At(a.name_at));
  for (PageLink& link : found) {
    link.offset = kNoOffset;
    links_.push_back(std::move(link));
  }
}

void PageScanner::TakeStartTag(std::string_view tag, const std::vector<Attribute>& attributes) {
  const Wanted wanted = WantedAttributes(tag);
  for (const char* name : wanted.plain) {
    if (name == nullptr)
      break;
    if (const Attribute* a = Find(attributes, name))
      Add(*a);
  }
  if (wanted.srcset != nullptr) {
    if (const Attribute* a = Find(attributes, wanted.srcset))
      Srcset(*a);
  }
  if (tag == "link") {
    if (const Attribute* href = Find(attributes, "href")) {
      const Attribute* rel = Find(attributes, "rel");
      bool sheet = false;
      if (rel != nullptr) {
        const std::string words = Value(*rel);
        for (size_t i = 0; i < words.size() && !sheet; ++i)
          sheet = (i == 0 || IsSpace(words[i - 1])) && StartsIgnoringCase(words, i, "stylesheet") &&
                  (i + 10 == words.size() || IsSpace(words[i + 10]));
      }
      Add(*href, sheet ? LinkKind::kStylesheet : LinkKind::kPlain);
    }
  } else if (tag == "base") {
    if (const Attribute* href = Find(attributes, "href"))
      Add(*href, LinkKind::kBase);
  } else if (tag == "meta") {
    const Attribute* equiv = Find(attributes, "http-equiv");
    const Attribute* content = Find(attributes, "content");
    if (equiv != nullptr && content != nullptr && EqualsIgnoringCase(Value(*equiv), "refresh"))
      Refresh(*content);
  }
  if (const Attribute* style = Find(attributes, "style"))
    StyleAttribute(*style);
}

// CSS: comments are skipped, strings are read whole, and url( ) and @import give references.
class CssScanner {
 public:
  CssScanner(std::string_view s, size_t from, size_t to, LineCounter& lines,
             std::vector<PageLink>& links)
      : s_(s), i_(from), to_(to), lines_(lines), links_(links) {}

  void Run() {
    while (i_ < to_) {
      const char c = s_[i_];
      if (c == '/' && i_ + 1 < to_ && s_[i_ + 1] == '*') {
        const size_t close = s_.substr(0, to_).find("*/", i_ + 2);
        i_ = close == std::string_view::npos ? to_ : close + 2;
      } else if (c == '"' || c == '\'') {
        i_ = StringEnd(i_);
      } else if (c == '\\') {
        i_ += 2;
      } else if ((c == 'u' || c == 'U') && StartsIgnoringCase(s_.substr(0, to_), i_, "url(") &&
                 (i_ == 0 || !IsNameByte(s_[i_ - 1]))) {
        Url(i_ + 4, LinkKind::kPlain);
      } else if (c == '@' && StartsIgnoringCase(s_.substr(0, to_), i_ + 1, "import")) {
        Import(i_ + 7);
      } else {
        ++i_;
      }
    }
  }

 private:
  static bool IsNameByte(char c) {
    return IsAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  }
  size_t SkipSpace(size_t i) const {
    while (i < to_ && IsSpace(s_[i]))
      ++i;
    return i;
  }
  // The offset after the string that opens at `open`.
  size_t StringEnd(size_t open) const {
    size_t i = open + 1;
    while (i < to_ && s_[i] != s_[open] && s_[i] != '\n')
      i += s_[i] == '\\' ? 2 : 1;
    return i < to_ ? i + 1 : to_;
  }
  void Take(size_t from, size_t to, LinkKind kind) {
    if (to <= from)
      return;
    links_.push_back(
        {lines_.At(from), std::string(s_.substr(from, to - from)), kind, from, to - from});
  }
  // After "url(": a quoted string or the bytes up to ")".
  void Url(size_t i, LinkKind kind) {
    i = SkipSpace(i);
    if (i < to_ && (s_[i] == '"' || s_[i] == '\'')) {
      const size_t end = StringEnd(i);
      Take(i + 1, end > i + 1 && s_[end - 1] == s_[i] ? end - 1 : end, kind);
      i_ = end;
      return;
    }
    size_t end = i;
    while (end < to_ && s_[end] != ')')
      ++end;
    size_t last = end;
    while (last > i && IsSpace(s_[last - 1]))
      --last;
    Take(i, last, kind);
    i_ = end < to_ ? end + 1 : to_;
  }
  void Import(size_t i) {
    i = SkipSpace(i);
    i_ = i;
    if (i < to_ && (s_[i] == '"' || s_[i] == '\'')) {
      const size_t end = StringEnd(i);
      Take(i + 1, end > i + 1 && s_[end - 1] == s_[i] ? end - 1 : end, LinkKind::kStylesheet);
      i_ = end;
    } else if (StartsIgnoringCase(s_.substr(0, to_), i, "url(")) {
      Url(i + 4, LinkKind::kStylesheet);
    }
  }

  std::string_view s_;
  size_t i_;
  size_t to_;
  LineCounter& lines_;
  std::vector<PageLink>& links_;
};

void PageScanner::Css(size_t from, size_t to) {
  CssScanner(s_, from, to, lines_, links_).Run();
}

}  // namespace

void ReadPageLinks(std::string_view bytes, std::vector<PageLink>& links) {
  links.clear();
  PageScanner(bytes, links).Run();
}

void ReadCssLinks(std::string_view css, std::vector<PageLink>& links, long line, size_t offset) {
  LineCounter lines(css, line);
  const size_t first = links.size();
  CssScanner(css, 0, css.size(), lines, links).Run();
  for (size_t i = first; i < links.size(); ++i) {
    if (links[i].offset != kNoOffset)
      links[i].offset += offset;
  }
}

}  // namespace check
