#include "check/PageLinks.h"

#include <array>
#include <optional>
#include <string>

#include "check/CssReferences.h"
#include "check/HtmlTokenizer.h"
#include "check/ValueDecoding.h"
#include "text/Ascii.h"
#include "text/Encoding.h"
#include "text/LineBreaks.h"
#include "text/Utf8.h"

namespace check {

namespace {

using text::EqualsIgnoringCase;
using text::IsSpace;
using text::StartsIgnoringCase;

// Which attributes of an element name other files. The tag name is in lowercase.
struct Wanted {
  std::array<std::string_view, 3> plain{};
  std::string_view srcset = {};
};

Wanted WantedAttributes(std::string_view tag) {
  using namespace std::string_view_literals;
  // Told apart by the first letter, as every tag the page has comes here.
  switch (tag.empty() ? '\0' : tag[0]) {
    case 'a':
      if (tag == "a"sv || tag == "area"sv)
        return {{"href"sv}};
      if (tag == "audio"sv)
        return {{"src"sv}};
      break;
    case 'b':
      if (tag == "body"sv)
        return {{"background"sv}};
      break;
    case 'e':
      if (tag == "embed"sv)
        return {{"src"sv}};
      break;
    case 'f':
      if (tag == "frame"sv)
        return {{"src"sv}};
      break;
    case 'i':
      if (tag == "img"sv)
        return {{"src"sv}, "srcset"sv};
      if (tag == "iframe"sv || tag == "input"sv)
        return {{"src"sv}};
      break;
    case 'o':
      if (tag == "object"sv)
        return {{"data"sv}};
      break;
    case 's':
      if (tag == "script"sv)
        return {{"src"sv}};
      if (tag == "source"sv)
        return {{"src"sv}, "srcset"sv};
      break;
    case 't':
      if (tag == "track"sv)
        return {{"src"sv}};
      if (tag == "table"sv || tag == "td"sv)
        return {{"background"sv}};
      break;
    case 'v':
      if (tag == "video"sv)
        return {{"src"sv, "poster"sv}};
      break;
    default:
      break;
  }
  return {};
}

// Takes the references of each start tag the tokenizer reads.
class PageScanner : public TagVisitor {
 public:
  PageScanner(std::string_view bytes, std::vector<PageLink>& links, const std::string& encoding)
      : s_(bytes), links_(links), lines_(bytes), encoding_(encoding) {}

  void StartTag(std::string_view tag, const std::vector<Attribute>& attributes) override;
  void StyleText(size_t from, size_t to) override {
    ReadCssReferences(s_, from, to, lines_, links_, encoding_);
  }

 private:
  const Attribute* Find(const std::vector<Attribute>& attributes, std::string_view name) const;
  std::string_view Raw(const Attribute& a) const { return s_.substr(a.value_at, a.value_size); }
  std::string Value(const Attribute& a, bool* undecodable = nullptr) const;
  bool Verbatim(const Attribute& a) const { return Raw(a).find('&') == std::string_view::npos; }
  // The text that the references of `a` are cut from: its bytes when they are its value, so
  // that each part keeps its place in the page, else its decoded value.
  std::string Text(const Attribute& a, bool verbatim, bool* undecodable) const {
    return verbatim ? std::string(Raw(a)) : Value(a, undecodable);
  }
  void Add(const Attribute& a, LinkKind kind = LinkKind::kPlain);
  // The parts of one value, cut from Text(a, verbatim, ...), each added with the same
  // `verbatim` (worked out once per value: a search of the whole value per part would make a
  // value of many parts cost the square of its length).
  void AddPart(const Attribute& a, bool verbatim, const std::string& text, size_t from, size_t size,
               bool undecodable);
  void Srcset(const Attribute& a);
  void Refresh(const Attribute& a);
  void StyleAttribute(const Attribute& a);

  std::string_view s_;
  std::vector<PageLink>& links_;
  text::LineCounter lines_;
  // Whether the whole page is valid UTF-8: asked only for a value with a character reference
  // read without an encoding, and worked out the first time.
  bool Utf8Page() const {
    if (!utf8_)
      utf8_ = text::IsValidUtf8(s_);
    return *utf8_;
  }
  mutable std::optional<bool> utf8_;
  const std::string& encoding_;
};

// Read in an encoding, the bytes become UTF-8 before the character references are decoded, as
// a browser decodes the page before it tokenizes it.
std::string PageScanner::Value(const Attribute& a, bool* undecodable) const {
  if (!encoding_.empty()) {
    if (std::optional<std::string> utf8 = text::ToUtf8(Raw(a), encoding_))
      return DecodeCharacterReferences(*utf8, a.quote, true);
    if (undecodable != nullptr) {
      *undecodable = true;
      return std::string(Raw(a));
    }
  }
  return DecodeCharacterReferences(Raw(a), a.quote, Utf8Page());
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
  PageLink link{lines_.At(a.name_at), {}, kind};
  if (Verbatim(a)) {
    link.offset = a.value_at;
    link.length = a.value_size;
    SetLinkValue(link, Raw(a), encoding_);
  } else {
    link.value = Value(a, &link.undecodable);
  }
  links_.push_back(std::move(link));
}

// A reference that is a part [from, from + size) of `text`, as Text gave it for `a`.
void PageScanner::AddPart(const Attribute& a, bool verbatim, const std::string& text, size_t from,
                          size_t size, bool undecodable) {
  PageLink link{lines_.At(a.name_at), {}, LinkKind::kPlain};
  if (verbatim) {
    link.offset = a.value_at + from;
    link.length = size;
    SetLinkValue(link, std::string_view(text).substr(from, size), encoding_);
  } else {
    link.value = text.substr(from, size);
    link.undecodable = undecodable;
  }
  links_.push_back(std::move(link));
}

// "a.jpg 1x, b.jpg 2x": each candidate is a URL up to white space, then descriptors up to a
// comma (outside parentheses).
void PageScanner::Srcset(const Attribute& a) {
  bool undecodable = false;
  const bool verbatim = Verbatim(a);
  const std::string v = Text(a, verbatim, &undecodable);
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
      AddPart(a, verbatim, v, start, end - start, undecodable);
    if (had_comma)
      continue;
    int depth = 0;
    for (; i < v.size() && (depth > 0 || v[i] != ','); ++i)
      depth += v[i] == '(' ? 1 : v[i] == ')' && depth > 0 ? -1 : 0;
  }
}

// content="5; url=next.htm": the URL after the delay, with or without "url=", maybe quoted.
void PageScanner::Refresh(const Attribute& a) {
  bool undecodable = false;
  const bool verbatim = Verbatim(a);
  const std::string v = Text(a, verbatim, &undecodable);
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
    AddPart(a, verbatim, v, i, end - i, undecodable);
}

void PageScanner::StyleAttribute(const Attribute& a) {
  if (Verbatim(a)) {
    StyleText(a.value_at, a.value_at + a.value_size);
    return;
  }
  std::vector<PageLink> found;
  bool undecodable = false;
  ReadCssLinks(Value(a, &undecodable), found, lines_.At(a.name_at));
  for (PageLink& link : found) {
    link.offset = kNoOffset;
    link.undecodable = undecodable;
    links_.push_back(std::move(link));
  }
}

void PageScanner::StartTag(std::string_view tag, const std::vector<Attribute>& attributes) {
  const Wanted wanted = WantedAttributes(tag);
  for (std::string_view name : wanted.plain) {
    if (name.empty())
      break;
    if (const Attribute* a = Find(attributes, name))
      Add(*a);
  }
  if (!wanted.srcset.empty()) {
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

}  // namespace

void ReadPageLinks(std::string_view bytes, std::vector<PageLink>& links,
                   const std::string& encoding) {
  links.clear();
  PageScanner scanner(bytes, links, encoding);
  ReadStartTags(bytes, scanner);
}

void SetLinkValue(PageLink& link, std::string_view raw, const std::string& encoding) {
  if (!encoding.empty()) {
    if (std::optional<std::string> utf8 = text::ToUtf8(raw, encoding)) {
      link.value = std::move(*utf8);
      return;
    }
    link.undecodable = true;
  }
  link.value = std::string(raw);
}

}  // namespace check
