// The line list of a multi-line text box, and the file errors its load and save raise.
//
// A TStrings holds one text of bytes in which every line break is CR LF. A line is the text
// between two breaks, without the break; an empty last line after a final break is not counted.
// The text is kept in one buffer with the start of every line beside it, so reading a line is a
// view, the scan can change a line in place, and cutting a page off at a line is a truncation.
// The starts are found when a line is first asked for: a page that is loaded, scanned as a whole
// and saved never needs them.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Result.h"
#include "platform/SafeSave.h"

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

class TStrings {
 public:
  TStrings() = default;

  int Count() const { return static_cast<int>(Starts().size()); }
  // The bytes of line i, without its break. The view is valid until the list is changed.
  std::string_view Get(int i) const;
  // Replaces the bytes of line i; its line break stays. Breaks inside s start new lines.
  void Put(int i, std::string_view s);
  // Writable bytes of line i, for changes that keep the line's length.
  char* LineData(int i) { return text_.data() + Starts()[static_cast<size_t>(i)]; }
  // Writable bytes of the whole text, for changes that keep its length and its breaks.
  char* TextData() { return text_.data(); }

  // Removes line i with the break that ends it. Removing the last line of a text without a
  // final break leaves the break before it, so the text then ends with CR LF.
  void Delete(int i);
  // Removes line i and every line after it: the same as deleting the last line until i is gone.
  void DeleteFrom(int i);
  int Add(std::string_view line);
  void AddStrings(const TStrings& other);
  void Clear();
  // Drops the text from byte `offset` on and appends `more`, whose breaks must all be CR LF.
  void ReplaceFrom(size_t offset, std::string_view more);

  // The whole text, breaks included, exactly as it is held.
  const std::string& Text() const { return text_; }
  // Sets the whole text; CR LF, a lone CR and a lone LF each become one CR LF break.
  void SetText(std::string_view bytes);
  // The same, taking over the buffer (its breaks made CR LF in it where its capacity allows).
  void AdoptText(std::string&& bytes);
  // The same, handing the list's previous buffer back in `bytes` (its old bytes left in it,
  // so that a read into it need not zero it first) for the next load to reuse. Breaks are made
  // CR LF in the buffer itself where its capacity holds the growth.
  void SwapInText(std::string& bytes);

  // Loads the bytes of a file as the text (breaks made CR LF). Raises EFOpenError.
  void LoadFromFile(const std::string& path);
  // Writes the text byte for byte, replacing the file only once the new bytes are safely on
  // disk. Raises EFCreateError or EWriteError and then leaves the file as it was.
  void SaveToFile(const std::string& path, const platform::SaveOptions& options = {}) const;

 private:
  bool EndsWithBreak() const;
  size_t LineEnd(size_t i) const;
  void IndexLines(size_t from) const;
  // The line starts, found first if the text changed as a whole since they were last needed.
  const std::vector<size_t>& Starts() const;

  std::string text_;
  mutable std::vector<size_t> starts_;
  mutable bool indexed_ = true;
};

// The lines of `list`, each a string of its own (for the layers below, which take no TStrings).
std::vector<std::string> LinesOf(const TStrings& list);

}  // namespace vcl
