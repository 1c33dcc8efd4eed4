// The line list of a multi-line text box (the program's text of lines, text/Lines.h, with the
// Delphi-style load and save), and the file errors its load and save raise.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Result.h"
#include "platform/SafeSave.h"
#include "text/Lines.h"

namespace vcl {

// Base of the errors raised by file operations. what() is the message shown to the user;
// Reason() is the system's own explanation (for example "No space left on device"), if any.
class EStreamError : public std::runtime_error {
 public:
  explicit EStreamError(const std::string& message, std::string reason = {})
      : std::runtime_error(message), reason_(std::move(reason)) {}
  const std::string& Reason() const { return reason_; }
  // "<message>: <reason>", for a line of text rather than a box.
  std::string Describe() const;

 private:
  std::string reason_;
};

// "Cannot open file %s": the file could not be found or opened for reading.
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// "Cannot create file %s": the file could not be created for writing.
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// "Stream write error": a write stopped short.
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// The message a failure of the platform layer shows the user, as Delphi words it, by what was
// being done: "Cannot open file <path><detail>", "Cannot create file <path><detail>", "Stream
// write error" (which names no file), "cannot rename <path><detail>", "cannot re-point the link
// <path><detail>", "cannot remove <path><detail>".
std::string MessageOf(const platform::Error& error);
// "<message>: <reason>", or the message alone when there is no reason.
std::string WithReason(const std::string& message, const std::string& reason);
// The failure as one line of text: WithReason(MessageOf(error), error.Reason()).
std::string Describe(const platform::Error& error);

// Raises the exception that stands for a failure of the platform layer: EFOpenError,
// EFCreateError or EWriteError, with the error's message and reason.
[[noreturn]] void RaiseFileError(const platform::Error& error);

// The line list of a text box: the program's text of lines with the Delphi-style file load
// and save, which raise the file errors above.
class TStrings : public text::Lines {
 public:
  using text::Lines::Lines;

  // Loads the bytes of a file as the text (breaks made CR LF). Raises EFOpenError.
  void LoadFromFile(const std::string& path);
  // Writes the text byte for byte, replacing the file only once the new bytes are safely on
  // disk. Raises EFCreateError or EWriteError and then leaves the file as it was.
  void SaveToFile(const std::string& path, const platform::SaveOptions& options = {}) const;
};

// The lines of `list`, each a string of its own (for the layers below, which take no TStrings).
std::vector<std::string> LinesOf(const TStrings& list);

}  // namespace vcl
