/*
 * Stores a failure's errno as a number, turned into text only when Reason is called.
 */
#include "platform/Result.h"

#include <cstring>

namespace platform {

std::string Error::Reason() const {
  if (!why.empty())
    return why;
  return code != 0 ? std::strerror(code) : std::string();
}

Error ErrorOf(Op op, const std::string& path, int code) {
  return Error{op, path, code, {}, {}};
}

}  // namespace platform
