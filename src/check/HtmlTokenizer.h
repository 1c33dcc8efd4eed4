// The start tags of a page, read as a browser's HTML tokenizer reads them: comments, doctypes
// and end tags are passed over, and the text of script, style and the other raw-text elements
// is skipped to its own end tag. Work is linear in the size of the page.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace check {

// One attribute of a tag, as places in the page.
struct Attribute {
  std::string_view name;  // as written
  size_t name_at = 0;
  size_t value_at = 0;  // the value's first byte, inside the quotes
  size_t value_size = 0;
  char quote = '\0';
  bool has_value = false;
};

class TagVisitor {
 public:
  virtual ~TagVisitor() = default;
  // A start tag: its name in lowercase and its attributes in the order written.
  virtual void StartTag(std::string_view tag, const std::vector<Attribute>& attributes) = 0;
  // The text [from, to) of a <style> element.
  virtual void StyleText(size_t from, size_t to) = 0;
};

// Hands each start tag of the page, in document order, to the visitor. A tag cut off by the
// end of the page is dropped, as a browser drops it; after <plaintext> nothing is markup.
void ReadStartTags(std::string_view page, TagVisitor& visitor);

}  // namespace check
