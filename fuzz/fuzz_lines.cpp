// The line list: load and save keep every byte and make every line end CR LF, and the edits
// follow the line list's rules.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "FuzzMain.h"
#include "checks/FuzzChecks.h"

namespace {

std::string g_folder;
std::string g_scratch;

void RemoveScratch() {
  ::unlink(g_scratch.c_str());
  ::rmdir(g_folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/quillbrook-fuzz-XXXXXX";
  if (::mkdtemp(folder) == nullptr)
    std::abort();
  g_folder = folder;
  g_scratch = g_folder + "/page.html";
  std::atexit(RemoveScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FailIf(fuzzchecks::CheckLineList(data, size, g_scratch));
  return 0;
}
