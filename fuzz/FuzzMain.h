// Shared by the fuzz targets: a failed property prints what went wrong and aborts, so that
// libFuzzer saves the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The entry points libFuzzer calls, which each target defines (LLVMFuzzerInitialize if it needs
// it).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

inline void FailIf(const std::string& failure) {
  if (failure.empty())
    return;
  std::fprintf(stderr, "property failed: %s\n", failure.c_str());
  std::abort();
}
