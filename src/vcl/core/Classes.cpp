#include "vcl/core/Classes.h"

#include "platform/ReadFile.h"

namespace vcl {

void RaiseFileError(const platform::Error& error) {
  switch (error.op) {
    case platform::Op::kOpen:
      throw EFOpenError(error.Message(), error.Reason());
    case platform::Op::kCreate:
      throw EFCreateError(error.Message(), error.Reason());
    case platform::Op::kWrite:
      throw EWriteError(error.Message(), error.Reason());
    case platform::Op::kRename:
    case platform::Op::kRelink:
    case platform::Op::kRemove:
      break;
  }
  throw EStreamError(error.Message(), error.Reason());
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

}  // namespace vcl
