// The properties that the fuzz targets check on every input. They live here so that the
// regression tests replay the saved corpus through exactly the same checks.
//
// Input layouts (see fuzz/README.md):
//   line list: byte 0 = n, then the text, then the last n bytes drive a list of edits;
//   rewrite:   byte 0 = marker length (mod 41), byte 1 = replacement length, then the marker,
//              the replacement file and the page file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzzchecks {

struct RewriteInput {
  std::string_view marker;
  std::string_view replacement;
  std::string_view page;
};

RewriteInput SplitRewriteInput(const uint8_t* data, size_t size);

// Each returns "" when the property holds, else a description of what went wrong.

// Load then save gives the input with its line ends turned to CR LF (in memory and, when
// `scratch_file` is not empty, through that file), and the edits behave as the line list's
// rules say.
std::string CheckLineList(const uint8_t* data, size_t size, const std::string& scratch_file);

// The rewrite of a page: a page that is not cut keeps its length; before the cut only letters
// inside link regions change, and those are lowercased; the cut is at the first marker or
// closing body tag outside a link region; a cut page ends with the new tail. Checked on every
// stop path the processor has; the scan is left on its best path.
std::string CheckRewrite(const uint8_t* data, size_t size);

// The real rewrite gives the same bytes and the same cut as the byte-by-byte reference, on
// every stop path the processor has; the scan is left on its best path.
std::string CheckAgainstReference(const uint8_t* data, size_t size);

// The same comparison for one input, on the stop path the scan takes now.
std::string CompareWithReference(const RewriteInput& in);

// Quotes bytes for a failure message.
std::string Escape(std::string_view bytes);

}  // namespace fuzzchecks
