#include "platform/Resources.h"

#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

namespace platform {

Error TooLargeToHold(const std::string& path) {
  return {Op::kOpen, path, ENOMEM, "too large to hold in memory", {}};
}

Status WithinMemory(const std::string& path, const std::function<void()>& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    return TooLargeToHold(path);
  }
  return {};
}

bool StartThread(std::vector<std::thread>& threads, std::function<void()> body) {
  try {
    threads.emplace_back(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace platform
