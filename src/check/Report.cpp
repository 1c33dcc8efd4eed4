/*
 * Turns findings and the summary into strings for people and for programs; the functions take
 * const input, keep no state between calls and add no line end, which is left to the caller.
 * FindingText and SummaryText write plain wording and put the stored strings in as they are, apart
 * from line breaks in a reference. FindingJson passes its strings through JsonString, which takes
 * arbitrary bytes, valid UTF-8 or not.
 */
#include "check/Report.h"

#include <algorithm>

#include "text/Printable.h"
#include "text/Utf8.h"

namespace check {

namespace {

std::string Plural(long n, const char* one, const char* many) {
  return text::Grouped(n) + " " + (n == 1 ? one : many);
}

// "\u00XX": a control character, which JSON allows raw above U+001F but no terminal should get.
void AppendUnicodeEscape(std::string& out, unsigned char value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[value >> 4];
  out += kHex[value & 0xF];
}

}  // namespace

const char* KindName(FindingKind kind) {
  // Without a default, a compiler's switch warning can point out a kind added without a name; the
  // return after the switch serves a value that is no enumerator.
  switch (kind) {
    case FindingKind::kMissing:
      return "missing";
    case FindingKind::kCaseMismatch:
      return "case mismatch";
    case FindingKind::kWindowsPath:
      return "absolute Windows path";
    case FindingKind::kOutsideRoot:
      return "outside the root";
    case FindingKind::kCaseCollision:
      return "case collision";
    case FindingKind::kUndecodable:
      return "not valid in its encoding";
    case FindingKind::kNotUtf8:
      return "escapes not UTF-8";
  }
  return "missing";
}

std::string FindingText(const Finding& f) {
  // A collision belongs to a folder, not to a line of a page, so it returns before a line number
  // is written.
  if (f.kind == FindingKind::kCaseCollision)
    return f.page + ": case collision: " + f.reference;
  std::string reference = f.reference;
  // One finding per line, even for a value that ran across lines.
  std::replace_if(
      reference.begin(), reference.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  std::string text = f.page + ":" + std::to_string(f.line) + ": " + reference + ": ";
  switch (f.kind) {
    case FindingKind::kWindowsPath:
      return text + "absolute Windows path";
    case FindingKind::kOutsideRoot:
      return text + "outside the root (" + f.target + ")";
    case FindingKind::kUndecodable:
      return text + "missing (not valid " + f.encoding + ")";
    case FindingKind::kNotUtf8:
      return text + "missing (its escapes are not UTF-8)";
    default:
      break;
  }
  text += "missing";
  if (f.case_match)
    text += " (case mismatch: " + *f.case_match + " exists)";
  return text;
}

std::string FindingJson(const Finding& f) {
  // The key case_mismatch is present even without a match, as a bare null, while encoding appears
  // for kUndecodable alone.
  return "{\"page\":" + JsonString(f.page) + ",\"line\":" + std::to_string(f.line) +
         ",\"reference\":" + JsonString(f.reference) + ",\"target\":" + JsonString(f.target) +
         ",\"case_mismatch\":" + (f.case_match ? JsonString(*f.case_match) : "null") +
         ",\"kind\":" + JsonString(KindName(f.kind)) +
         (f.kind == FindingKind::kUndecodable ? ",\"encoding\":" + JsonString(f.encoding) : "") +
         "}";
}

std::string SummaryText(const Summary& s) {
  std::string text = Plural(s.pages_read, "page", "pages") + " read, " +
                     Plural(s.references, "reference", "references") + " checked, " +
                     text::Grouped(s.missing) + " missing, " +
                     Plural(s.case_mismatches, "case mismatch", "case mismatches");
  if (s.outside_root > 0)
    text += ", " + text::Grouped(s.outside_root) + " outside the root";
  if (s.windows_paths > 0)
    text += ", " + Plural(s.windows_paths, "absolute Windows path", "absolute Windows paths");
  if (s.undecodable > 0)
    text += ", " + Plural(s.undecodable, "reference not readable as UTF-8",
                          "references not readable as UTF-8");
  if (s.case_collisions > 0)
    text += ", " + Plural(s.case_collisions, "case collision", "case collisions");
  if (s.passed_over > 0)
    text += ", " + Plural(s.passed_over, "file", "files") + " passed over (not text)";
  if (s.pages_unread > 0)
    text += ", " + Plural(s.pages_unread, "page", "pages") + " could not be read";
  return text;
}

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  out.reserve(bytes.size() + 2);
  for (size_t i = 0; i < bytes.size();) {
    // Plain char may be signed, and a byte from 0x80 up would then be negative and fail the test
    // below.
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      const size_t n = text::Utf8SequenceLength(bytes, i);
      // U+0080 to U+009F, the C1 controls, escaped as the C0 ones are: written as UTF-8
      // (0xC2 and the control's value), or a byte outside UTF-8 of that value.
      const bool c1 = n == 2 ? c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F
                             : n == 0 && c <= 0x9F;
      if (c1) {
        // After 0xC2 the second byte equals the code point: 0xC2 0x9B is U+009B, the same escape a
        // lone 0x9B gets.
        AppendUnicodeEscape(out, n == 2 ? static_cast<unsigned char>(bytes[i + 1]) : c);
      } else if (n > 0) {
        out.append(bytes.substr(i, n));
      } else {
        // The byte as the character of the same value (U+00A0 to U+00FF).
        text::AppendLatin1AsUtf8(out, bytes.substr(i, 1));
      }
      // A byte outside UTF-8 has n == 0 and must still advance by one, or the loop would never
      // end.
      i += n > 0 ? n : 1;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          AppendUnicodeEscape(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  // The quotes are part of the result, so empty input gives "" and FindingJson adds none around
  // its values.
  out += '"';
  return out;
}

}  // namespace check
