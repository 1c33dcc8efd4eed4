#include "checks/JournalChecks.h"

#include <string_view>

#include "checks/FuzzChecks.h"
#include "journal/Records.h"

namespace fuzzchecks {

namespace {

bool PrintableAscii(std::string_view line) {
  for (const char c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E)
      return false;
  }
  return true;
}

}  // namespace

std::string CheckJournalLine(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const journal::Decoded decoded = journal::Decode(line);
  if (!decoded.record)
    return decoded.why.empty() ? "refused " + Escape(line) + " without a reason" : "";
  if (!decoded.why.empty())
    return "decoded " + Escape(line) + " with a reason: " + decoded.why;
  if (!PrintableAscii(line))
    return "decoded " + Escape(line) + ", which holds a byte that is not printable ASCII";
  const std::string encoded = journal::Encode(*decoded.record);
  const journal::Decoded again = journal::Decode(encoded);
  if (!again.record)
    return Escape(line) + " encodes to " + Escape(encoded) + ", refused: " + again.why;
  if (!(*again.record == *decoded.record))
    return Escape(line) + " encodes to " + Escape(encoded) + ", which decodes to another record";
  if (journal::Encode(*again.record) != encoded)
    return Escape(line) + " encodes to " + Escape(encoded) + ", which encodes differently again";
  return {};
}

}  // namespace fuzzchecks
