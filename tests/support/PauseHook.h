// The pause hook set for one test or one run, and cleared whatever happens.
#pragma once

#include "platform/TestPause.h"

namespace testing_support {

class PauseHookScope {
 public:
  explicit PauseHookScope(platform::PauseHook hook) { platform::SetPauseHookForTests(hook); }
  ~PauseHookScope() { platform::SetPauseHookForTests({}); }
  PauseHookScope(const PauseHookScope&) = delete;
  PauseHookScope& operator=(const PauseHookScope&) = delete;
};

}  // namespace testing_support
