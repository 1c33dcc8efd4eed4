// The character encoding of a page, and conversion of its text to UTF-8 and back (glibc's
// iconv), for reading references as a browser reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace text {

// The encoding a page declares, as a browser finds it: a byte order mark (UTF-8, UTF-16 or
// UTF-32), else the charset of a
// <meta charset> or <meta http-equiv="Content-Type" content="...; charset=..."> in its first
// 1,024 bytes. The name is the canonical one of the label ("windows-1251", "UTF-8"; "latin1",
// "iso-8859-1" and "ascii" are "windows-1252", as browsers take them). "" when it declares
// none, or a label no converter here knows.
std::string DeclaredEncoding(std::string_view page);

// The canonical name of an encoding label given by a user or a page (case and spaces
// ignored), or "" when no converter here knows it.
std::string CanonicalEncoding(std::string_view label);

// The encoding to read a page in: `chosen` when not empty (a user's choice, already
// canonical), else what the page declares, else UTF-8 when the page is well-formed UTF-8, else
// windows-1252, as browsers guess for a page that declares nothing.
std::string PageEncoding(std::string_view page, const std::string& chosen);

// The encoding to read a style sheet in, as browsers choose it: a byte order mark, else an
// @charset rule at the very start of the sheet, else `linking` (the encoding of the page or
// sheet that linked it, already canonical) when not empty, else UTF-8. A sheet cannot declare
// itself UTF-16 with @charset; that is taken as UTF-8.
std::string SheetEncoding(std::string_view sheet, const std::string& linking);

// Whether a page in `encoding` can be read byte for byte: each ASCII byte is that character
// wherever it stands, so that tags, quotes and references are found in the bytes themselves.
// Not so for UTF-16 and UTF-32, nor for the encodings that shift in and out of other character
// sets with escapes (ISO-2022-JP and its kin, UTF-7, HZ), where "<" or "\"" may be half of
// another character. Such a page is read as a whole, turned into UTF-8 (PageAsUtf8).
bool ReadsByteForByte(std::string_view encoding);

// `bytes` in `encoding`, as UTF-8; nothing when they are not valid in it. ASCII bytes pass
// unchanged in every encoding that reads byte for byte.
std::optional<std::string> ToUtf8(std::string_view bytes, const std::string& encoding);

// The whole page `bytes`, in an encoding that does not read byte for byte, as UTF-8 (its line
// breaks where they were); nothing when the bytes are not valid in it.
std::optional<std::string> PageAsUtf8(std::string_view bytes, const std::string& encoding);

// UTF-8 `utf8` in `encoding`; nothing when it is not well-formed or a character has no form
// there.
std::optional<std::string> FromUtf8(std::string_view utf8, const std::string& encoding);

}  // namespace text
