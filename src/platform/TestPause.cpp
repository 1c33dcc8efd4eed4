/*
 * Keeps one process-wide hook behind an atomic flag, which PauseAt checks before it touches the
 * hook.
 */
#include "platform/TestPause.h"

#include <atomic>
#include <memory>

namespace platform {

namespace {

std::atomic<bool> g_set{false};
PauseHook& Hook() {
  static PauseHook hook;
  return hook;
}

}  // namespace

void SetPauseHookForTests(PauseHook hook) {
  // The flag stays false during the swap, and afterwards if the hook is empty.
  g_set.store(false);
  Hook() = std::move(hook);
  g_set.store(static_cast<bool>(Hook()));
}

void PauseAt(PausePoint point, const std::string& path) {
  if (g_set.load(std::memory_order_acquire))
    Hook()(point, path);
}

}  // namespace platform
