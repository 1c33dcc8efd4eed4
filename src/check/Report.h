// The link checker's findings and summary as lines of text or of JSON.
#pragma once

#include <string>
#include <string_view>

#include "check/SiteChecker.h"

namespace check {

// "page:line: reference: missing", with " (case mismatch: NAME exists)" when one is known.
std::string FindingText(const Finding& f);

// The finding as one JSON object on one line: page, line, reference, target and case_mismatch
// (the name, or null).
std::string FindingJson(const Finding& f);

// "N pages read, N references checked, N missing, N case mismatches", and how many pages could
// not be read when there were any.
std::string SummaryText(const Summary& s);

// `bytes` as a JSON string literal. Bytes that are not UTF-8 become the characters U+0080 to
// U+00FF of the same values, so that every byte is kept and the text stays valid JSON.
std::string JsonString(std::string_view bytes);

}  // namespace check
