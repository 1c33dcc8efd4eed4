// The page rewrite, on every stop path: what may change, where the cut is, and how a cut page
// ends.
#include <cstdint>

#include "FuzzMain.h"
#include "checks/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FailIf(fuzzchecks::CheckRewrite(data, size));
  return 0;
}
