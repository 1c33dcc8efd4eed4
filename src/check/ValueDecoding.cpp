#include "check/ValueDecoding.h"

#include <gumbo.h>

#include <memory>

#include "text/Utf8.h"

namespace check {

namespace {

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

}  // namespace

// Gumbo reads a tag that holds only the value, quoted as it was in the page. Its whole-page
// parser is not used: its tree building takes quadratic time on deep nesting and on a tag with
// very many attributes. A page that is not UTF-8 is given to it byte for byte as ISO-8859-1,
// and the decoded characters below U+0100 become those bytes again.
std::string DecodeCharacterReferences(std::string_view raw, char quote, bool utf8_page) {
  if (raw.find('&') == std::string_view::npos)
    return std::string(raw);
  const std::string value = utf8_page ? std::string(raw) : text::Latin1ToUtf8(raw);
  std::string tag = "<a v=";
  if (quote != '\0')
    tag += quote;
  tag += value;
  if (quote != '\0')
    tag += quote;
  tag += '>';
  std::unique_ptr<GumboOutput, OutputFree> out(
      gumbo_parse_with_options(&kGumboDefaultOptions, tag.data(), tag.size()));
  const GumboNode* a = out ? FindElement(out->document, GUMBO_TAG_A) : nullptr;
  const GumboAttribute* v = a ? gumbo_get_attribute(&a->v.element.attributes, "v") : nullptr;
  if (v == nullptr)
    return std::string(raw);
  return utf8_page ? std::string(v->value) : text::Utf8ToLatin1(v->value);
}

}  // namespace check
