// Whether bytes are a text page, told from the bytes alone: the one test every command and the
// window apply before they treat a file as a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace text {

// What a file's bytes are, as far as their first bytes and a NUL byte tell.
enum class TextForm : std::uint8_t {
  kBytes,    // text of one byte a character (any 8-bit encoding, UTF-8, ISO-2022...)
  kUtf16LE,  // begins with a UTF-16 byte-order mark
  kUtf16BE,
  kUtf32LE,  // begins with a UTF-32 byte-order mark
  kUtf32BE,
  kBinary,  // no byte-order mark, and a NUL byte: an image or other data, not text
};

// The bytes a reader may stop after when they already show a binary file: if these hold no
// byte-order mark and a NUL byte, so does the whole file.
inline constexpr size_t kFirstBlock = 8192;

// The form of `bytes`. The byte-order marks decide first; then a NUL byte anywhere makes them
// binary. A prefix that is kBinary is the prefix of a kBinary file.
TextForm FormOf(std::string_view bytes);

// Why bytes are not a page to rewrite as bytes ("" when they are one): UTF-16 or UTF-32 text,
// or a binary file.
std::string_view NotTextReason(std::string_view bytes);
std::string_view NotTextReason(TextForm form);

// The iconv name of a UTF-16 or UTF-32 form ("UTF-16LE"...), "" for the others.
std::string_view EncodingOf(TextForm form);

}  // namespace text
