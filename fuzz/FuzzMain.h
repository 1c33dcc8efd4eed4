// Shared by the fuzz targets: a failed property prints what went wrong and aborts, so that
// libFuzzer saves the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

inline void FailIf(const std::string& failure) {
  if (failure.empty())
    return;
  std::fprintf(stderr, "property failed: %s\n", failure.c_str());
  std::abort();
}
