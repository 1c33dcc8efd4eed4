// Bytes and numbers as the program writes them for a person to read.
#pragma once

#include <string>
#include <string_view>

namespace text {

// The bytes with every control byte written as an escape such as "\x1b", so that a hostile
// name cannot move the cursor or retitle a terminal: the C0 controls (below 0x20, and 0x7f) and
// the C1 controls, U+0080 to U+009F, both as UTF-8 ("\xc2\x9b") and as lone bytes 0x80 to
// 0x9F outside UTF-8 ("\x9b", which a terminal of 8-bit controls takes for CSI). Every other
// byte from 0x80 stays as it is, so UTF-8 names read as themselves.
std::string Printable(std::string_view bytes);

// The bytes with every byte outside printable ASCII (0x20 to 0x7e) written as an escape: the
// control bytes and also every byte from 0x80, for a name that must be plain ASCII.
std::string PrintableAscii(std::string_view bytes);

// The number with a comma between each group of three digits: "2,000", "1,234,567".
std::string Grouped(long long n);

}  // namespace text
