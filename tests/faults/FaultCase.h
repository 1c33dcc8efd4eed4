// A replace run over three pages whose middle page meets a fault, run once through the core
// (the replace run with plain controls, as the window runs it) and once through the batch
// command, each in a child process that may have its own mounts, limits or user.
#pragma once

#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

#include "Harness.h"

namespace faults {

inline constexpr const char* kMarker = "<!--counter-->";
inline constexpr const char* kReplacement = "<p>new tail</p>";

// A page that the run changes: a link region to lowercase and a marker to cut at.
std::string SamplePage(const std::string& title);

// The bytes the run saves for `old`.
std::string Rewritten(const std::string& old, const std::string& replacement = kReplacement);

struct ThreePages {
  std::string first, faulty, last;   // paths, in run order
  std::vector<std::string> folders;  // where temporary files must not be left
};

struct FaultCase {
  std::string name;
  Isolation isolation = Isolation::kNone;
  // Makes the pages and the fault under `root`. Returns "" or why the case cannot run here.
  std::function<std::string(const std::string& root, ThreePages& pages)> prepare;
  // Undoes what would stop the folder from being removed (run in the child, after the run).
  std::function<void(const ThreePages& pages)> undo;
  rlim_t file_size_limit = RLIM_INFINITY;
  bool as_nobody = false;
};

enum class Via { kCore, kBatch };

// What a run left: the error, the three pages' bytes, the temporary files.
struct FaultRun {
  bool skipped = false;
  std::string skip_reason;
  std::string error_kind;  // "open", "create", "write" or "" (core only)
  std::string what;        // the exception's message (core only)
  std::string reason;      // the system's reason (core only)
  int exit_code = -1;      // batch only
  int signal = 0;          // batch only
  std::string err;         // standard error (batch only)
  std::string faulty_path;
  std::string first, faulty, last;
  std::string faulty_before;
  std::string temps;
  std::string replacement_file;
};

FaultRun RunFaultCase(const FaultCase& c, Via via, const std::string& root);

}  // namespace faults
