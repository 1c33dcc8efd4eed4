/*
 * Sorts bytes by their opening mark or a NUL, then maps the resulting form to a refusal reason or
 * an encoding name. A caller that already holds the form can ask for either without a second scan.
 */
#include "text/TextForm.h"

#include <cstring>

namespace text {

TextForm FormOf(std::string_view bytes) {
  using namespace std::string_view_literals;
  // UTF-32LE's mark begins with UTF-16LE's, so it is asked first.
  if (bytes.starts_with("\xFF\xFE\0\0"sv))
    return TextForm::kUtf32LE;
  // The sv suffix keeps the NULs in the length; as a plain C string this mark would be empty and
  // match every input.
  if (bytes.starts_with("\0\0\xFE\xFF"sv))
    return TextForm::kUtf32BE;
  if (bytes.starts_with("\xFF\xFE"sv))
    return TextForm::kUtf16LE;
  if (bytes.starts_with("\xFE\xFF"sv))
    return TextForm::kUtf16BE;
  // Asked after the marks, since UTF-16 text is full of NULs: "A" is 41 00 in little-endian. Empty
  // input ends as kBytes.
  if (!bytes.empty() && std::memchr(bytes.data(), '\0', bytes.size()) != nullptr)
    return TextForm::kBinary;
  return TextForm::kBytes;
}

std::string_view NotTextReason(TextForm form) {
  switch (form) {
    case TextForm::kBytes:
      return {};
    case TextForm::kUtf16LE:
    case TextForm::kUtf16BE:
      return "it is UTF-16 text (it starts with a byte-order mark)";
    case TextForm::kUtf32LE:
    case TextForm::kUtf32BE:
      return "it is UTF-32 text (it starts with a byte-order mark)";
    case TextForm::kBinary:
      return "it holds a NUL byte, so it is not text";
  }
  return {};
}

std::string_view NotTextReason(std::string_view bytes) {
  return NotTextReason(FormOf(bytes));
}

std::string_view EncodingOf(TextForm form) {
  switch (form) {
    case TextForm::kUtf16LE:
      return "UTF-16LE";
    case TextForm::kUtf16BE:
      return "UTF-16BE";
    case TextForm::kUtf32LE:
      return "UTF-32LE";
    case TextForm::kUtf32BE:
      return "UTF-32BE";
    default:
      return {};
  }
}

}  // namespace text
