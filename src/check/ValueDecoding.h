// The character references of an attribute value, decoded as a browser decodes them.
#pragma once

#include <string>
#include <string_view>

namespace check {

// Decodes the character references of one attribute value the way HTML5 does in attributes
// (where "&amp" before "=" or a letter stays as it is). `quote` is the quote the value stood in
// ('\0' for none). The value keeps the page's own bytes: a reference gives UTF-8 in a UTF-8
// page and, below U+0100, the byte of that value in a page of any other encoding.
std::string DecodeCharacterReferences(std::string_view raw, char quote, bool utf8_page);

}  // namespace check
