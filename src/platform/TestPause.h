// Points in a run where a test may change the tree before the run goes on, so that another
// program's change at just that moment can be tried repeatably. Nothing happens unless a test
// has set the hook; the run pays one atomic load per point.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

enum class PausePoint : std::uint8_t {
  kRead,          // a file was read by its place (path: the place's path)
  kBeforeCommit,  // a save's new file is written and about to be put in place (path: as given)
  kBackupOpened,  // a backup to be restored was opened (path: the backup)
};

using PauseHook = std::function<void(PausePoint point, const std::string& path)>;

// Sets the hook, or clears it with an empty one. For tests only; not to be called while a run
// is under way.
void SetPauseHookForTests(PauseHook hook);

// Calls the hook, if any.
void PauseAt(PausePoint point, const std::string& path);

}  // namespace platform
