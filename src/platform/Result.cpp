/*
 * Turns an Error into text for the user: the operation picks the wording, and a reason, if any,
 * follows after a colon.
 */
#include "platform/Result.h"

#include <cstring>

namespace platform {

std::string Error::Message() const {
  switch (op) {
    case Op::kOpen:
      return "Cannot open file " + path + detail;
    case Op::kCreate:
      return "Cannot create file " + path + detail;
    case Op::kWrite:
      // Path and detail are dropped here, since SafeSave.cpp builds its write errors with an empty
      // path.
      return "Stream write error";
    case Op::kRename:
      return "cannot rename " + path + detail;
    case Op::kRelink:
      return "cannot re-point the link " + path + detail;
    case Op::kRemove:
      return "cannot remove " + path + detail;
  }
  return path;
}

std::string Error::Reason() const {
  if (!why.empty())
    return why;
  // Zero is tested first because strerror(0) also returns text, which Describe would append as a
  // reason.
  return code != 0 ? std::strerror(code) : std::string();
}

std::string Error::Describe() const {
  return WithReason(Message(), Reason());
}

std::string WithReason(const std::string& message, const std::string& reason) {
  return reason.empty() ? message : message + ": " + reason;
}

Error ErrorOf(Op op, const std::string& path, int code) {
  return Error{op, path, code, {}, {}};
}

}  // namespace platform
