// The link checker's findings and summary as lines of text or of JSON.
#pragma once

#include <string>
#include <string_view>

#include "check/SiteChecker.h"

namespace check {

// "page:line: reference: missing", with " (case mismatch: NAME exists)" when one is known, or
// " (not valid ENCODING)", or " (its escapes are not UTF-8)";
// "page:line: reference: absolute Windows path"; "page:line: reference: outside the root
// (TARGET)"; or "folder: case collision: NAME, NAME".
std::string FindingText(const Finding& f);

// What a kind of finding is called in the text and the JSON.
const char* KindName(FindingKind kind);

// The finding as one JSON object on one line: page, line, reference, target, case_mismatch
// (the name, or null) and kind (as KindName gives it), and for a reference not valid in its
// page's encoding, that encoding.
std::string FindingJson(const Finding& f);

// "N pages read, N references checked, N missing, N case mismatches", then the references
// outside the root, the Windows paths, those not readable as UTF-8, the case collisions, the
// files passed over as not text and the pages that could not be read, each when there were
// any.
std::string SummaryText(const Summary& s);

// `bytes` as a JSON string literal. Bytes that are not UTF-8 become the characters U+0080 to
// U+00FF of the same values, so that every byte is kept and the text stays valid JSON. The
// control characters, C0 (U+0000 to U+001F, U+007F) and C1 (U+0080 to U+009F, as UTF-8 or as
// such a byte), are written as escapes ("\u009b"), so that a terminal shown the JSON obeys
// none of them.
std::string JsonString(std::string_view bytes);

}  // namespace check
