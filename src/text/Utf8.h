// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), and the bytes
// of ISO-8859-1 (Latin-1) as UTF-8 and back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// The length of the well-formed UTF-8 sequence at `at`, or 0 when there is none.
size_t Utf8SequenceLength(std::string_view bytes, size_t at);

// True when all of `bytes` is well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// Appends each byte of `latin1` as the character of the same value (U+0000 to U+00FF).
void AppendLatin1AsUtf8(std::string& out, std::string_view latin1);

std::string Latin1ToUtf8(std::string_view latin1);

// The characters below U+0100 of `utf8` as the bytes of their values; every other byte is
// kept as it is.
std::string Utf8ToLatin1(std::string_view utf8);

}  // namespace text
