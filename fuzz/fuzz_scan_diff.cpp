// The optimised scan, on every stop path, against the plain byte-by-byte reference: the same
// bytes, the same cut.
#include <cstdint>

#include "FuzzMain.h"
#include "checks/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FailIf(fuzzchecks::CheckAgainstReference(data, size));
  return 0;
}
