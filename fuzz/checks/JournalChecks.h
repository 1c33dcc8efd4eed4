// The property the journal's fuzz target checks on every input, here so that the tests replay
// its saved corpus through the same check.
//
// Input layout: the whole input is one line of a journal, without its line break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzchecks {

// Decoding the line never fails but by a refusal that says why; a line that decodes holds only
// printable ASCII, and its record encodes to a line that decodes to the same record and
// encodes to the same line again. "" when the property holds, else what went wrong.
std::string CheckJournalLine(const uint8_t* data, size_t size);

}  // namespace fuzzchecks
