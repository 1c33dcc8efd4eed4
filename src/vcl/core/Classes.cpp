#include "vcl/core/Classes.h"

#include "platform/ReadFile.h"

namespace vcl {

std::string EStreamError::Describe() const {
  return WithReason(what(), reason_);
}

std::string MessageOf(const platform::Error& error) {
  using platform::Op;
  switch (error.op) {
    case Op::kOpen:
      return "Cannot open file " + error.path + error.detail;
    case Op::kCreate:
      return "Cannot create file " + error.path + error.detail;
    case Op::kWrite:
      return "Stream write error";
    case Op::kRename:
      return "cannot rename " + error.path + error.detail;
    case Op::kRelink:
      return "cannot re-point the link " + error.path + error.detail;
    case Op::kRemove:
      return "cannot remove " + error.path + error.detail;
  }
  return error.path;
}

std::string WithReason(const std::string& message, const std::string& reason) {
  return reason.empty() ? message : message + ": " + reason;
}

std::string Describe(const platform::Error& error) {
  return WithReason(MessageOf(error), error.Reason());
}

void RaiseFileError(const platform::Error& error) {
  switch (error.op) {
    case platform::Op::kOpen:
      throw EFOpenError(MessageOf(error), error.Reason());
    case platform::Op::kCreate:
      throw EFCreateError(MessageOf(error), error.Reason());
    case platform::Op::kWrite:
      throw EWriteError(MessageOf(error), error.Reason());
    case platform::Op::kRename:
    case platform::Op::kRelink:
    case platform::Op::kRemove:
      break;
  }
  throw EStreamError(MessageOf(error), error.Reason());
}

void TStrings::LoadFromFile(const std::string& path) {
  platform::Result<std::string> bytes = platform::ReadFileBytes(path);
  if (!bytes)
    RaiseFileError(bytes.error());
  AdoptText(std::move(bytes).value());
}

void TStrings::SaveToFile(const std::string& path, const platform::SaveOptions& options) const {
  if (auto saved = platform::WriteFileSafely(path, Text(), options); !saved)
    RaiseFileError(saved.error());
}

std::vector<std::string> LinesOf(const TStrings& list) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i)
    lines.emplace_back(list.Get(i));
  return lines;
}

}  // namespace vcl
