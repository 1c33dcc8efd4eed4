// The journal's records: decoding any line never crashes, and a record decoded encodes to a
// line that decodes to the same record.
#include <cstdint>

#include "FuzzMain.h"
#include "checks/JournalChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FailIf(fuzzchecks::CheckJournalLine(data, size));
  return 0;
}
