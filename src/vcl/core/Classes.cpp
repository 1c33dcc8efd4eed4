#include "vcl/core/Classes.h"

#include <cstring>

#include "platform/ReadFile.h"
#include "text/CrLf.h"
#include "text/LineBreaks.h"

namespace vcl {

using text::HasBreak;
using text::kCrLf;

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

bool TStrings::EndsWithBreak() const {
  return text_.size() >= 2 && text_[text_.size() - 2] == '\r' && text_.back() == '\n';
}

size_t TStrings::LineEnd(size_t i) const {
  if (i + 1 < starts_.size())
    return starts_[i + 1] - kCrLf.size();
  return EndsWithBreak() ? text_.size() - kCrLf.size() : text_.size();
}

// Rebuilds the line starts from byte offset `from`, which must be the start of a line (or the
// end of the text). Lines starting before it are kept.
void TStrings::IndexLines(size_t from) const {
  while (!starts_.empty() && starts_.back() >= from)
    starts_.pop_back();
  if (from >= text_.size())
    return;
  starts_.push_back(from);
  const char* base = text_.data();
  size_t pos = from;
  while (const void* hit = std::memchr(base + pos, '\n', text_.size() - pos)) {
    size_t next = static_cast<size_t>(static_cast<const char*>(hit) - base) + 1;
    if (next == text_.size())
      break;
    starts_.push_back(next);
    pos = next;
  }
}

const std::vector<size_t>& TStrings::Starts() const {
  if (!indexed_) {
    starts_.clear();
    IndexLines(0);
    indexed_ = true;
  }
  return starts_;
}

std::string_view TStrings::Get(int i) const {
  Starts();
  size_t k = static_cast<size_t>(i);
  if (i < 0 || k >= starts_.size())
    throw std::out_of_range("line index out of bounds");
  return std::string_view(text_).substr(starts_[k], LineEnd(k) - starts_[k]);
}

void TStrings::Put(int i, std::string_view s) {
  Starts();
  size_t k = static_cast<size_t>(i);
  if (i < 0 || k >= starts_.size())
    throw std::out_of_range("line index out of bounds");
  size_t begin = starts_[k];
  size_t old_len = LineEnd(k) - begin;
  if (s.size() == old_len && !HasBreak(s)) {
    std::memcpy(text_.data() + begin, s.data(), s.size());
    return;
  }
  text_.replace(begin, old_len, s);
  IndexLines(begin);
  if (HasBreak(s))
    SetText(std::string(text_));
}

void TStrings::Delete(int i) {
  Starts();
  size_t k = static_cast<size_t>(i);
  if (i < 0 || k >= starts_.size())
    throw std::out_of_range("line index out of bounds");
  if (k + 1 == starts_.size()) {
    DeleteFrom(i);
    return;
  }
  size_t begin = starts_[k];
  size_t len = starts_[k + 1] - begin;
  text_.erase(begin, len);
  starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(k));
  for (size_t j = k; j < starts_.size(); ++j)
    starts_[j] -= len;
}

void TStrings::DeleteFrom(int i) {
  Starts();
  size_t k = static_cast<size_t>(i);
  if (i < 0 || k > starts_.size())
    throw std::out_of_range("line index out of bounds");
  if (k == starts_.size())
    return;
  text_.resize(starts_[k]);
  starts_.resize(k);
}

int TStrings::Add(std::string_view line) {
  Starts();
  size_t start;
  if (text_.empty() || EndsWithBreak()) {
    start = text_.size();
    text_.append(line);
    text_.append(kCrLf);
  } else {
    text_.append(kCrLf);
    start = text_.size();
    text_.append(line);
    // An empty line after the new break is no line: the text now just ends with a break.
    if (line.empty())
      return Count() - 1;
  }
  if (HasBreak(line)) {
    SetText(std::string(text_));
  } else {
    starts_.push_back(start);
  }
  return Count() - 1;
}

void TStrings::AddStrings(const TStrings& other) {
  for (int i = 0; i < other.Count(); ++i)
    Add(other.Get(i));
}

void TStrings::Clear() {
  text_.clear();
  starts_.clear();
  indexed_ = true;
}

void TStrings::ReplaceFrom(size_t offset, std::string_view more) {
  text_.resize(offset);
  text_.append(more);
  starts_.clear();
  indexed_ = false;
}

void TStrings::SetText(std::string_view bytes) {
  // Built aside first: `bytes` may be a view of this list's own text.
  std::string normalized;
  std::vector<size_t> starts;
  if (!bytes.empty())
    starts.push_back(0);
  text::AppendWithCrLf(normalized, bytes, &starts);
  text_ = std::move(normalized);
  starts_ = std::move(starts);
  indexed_ = true;
}

// The buffer is taken over as it is when every break is CR LF (one pass, checked 32 or 64 bytes
// at a time), and has its breaks made CR LF in place otherwise. The line starts are found when
// first needed.
void TStrings::AdoptText(std::string&& bytes) {
  text::MakeBreaksCrLf(bytes);
  text_ = std::move(bytes);
  starts_.clear();
  indexed_ = false;
}

void TStrings::SwapInText(std::string& bytes) {
  text::MakeBreaksCrLf(bytes);
  text_.swap(bytes);
  starts_.clear();
  indexed_ = false;
}

void TStrings::LoadFromFile(const std::string& path) {
  platform::Result<std::string> bytes = platform::ReadFileBytes(path);
  if (!bytes)
    RaiseFileError(bytes.error());
  AdoptText(std::move(bytes).value());
}

void TStrings::SaveToFile(const std::string& path, const platform::SaveOptions& options) const {
  if (auto saved = platform::WriteFileSafely(path, text_, options); !saved)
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
