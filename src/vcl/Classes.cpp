/*
 * Keeps a list of lines as one string, text_, with the byte offset of each line's start in
 * starts_. Loading turns every break into CR LF and then indexes the lines, so the other methods
 * can find a line's end by stepping back two bytes from the next start. Edits patch both members
 * together, or normalize and index the whole text again when the new text holds a break. Saving
 * writes text_ as it stands.
 */
#include "vcl/Classes.h"

#include <cstring>

#include "vcl/FileSys.h"

namespace vcl {

namespace {

constexpr std::string_view kBreak = "\r\n";

bool HasBreakChars(std::string_view s) {
  return std::memchr(s.data(), '\r', s.size()) != nullptr ||
         std::memchr(s.data(), '\n', s.size()) != nullptr;
}

// True when every CR is followed by LF and every LF follows a CR, so the bytes need no change.
bool IsNormalized(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
    const char* nl = static_cast<const char*>(hit);
    if (nl == s.data() || nl[-1] != '\r')
      return false;
    // Looks for a lone CR before the one that belongs to this LF. The length cannot go below zero:
    // if nl were at p, the byte before it would be an LF or the text's start, refused above.
    if (std::memchr(p, '\r', static_cast<size_t>(nl - 1 - p)) != nullptr)
      return false;
    p = nl + 1;
  }
  return std::memchr(p, '\r', static_cast<size_t>(end - p)) == nullptr;
}

// Appends the bytes of s to out with CR LF, lone CR and lone LF each turned into CR LF.
void AppendNormalized(std::string& out, std::string_view s) {
  // Each lone CR or LF grows by one byte; the extra 1/32 leaves room for one in every 32 bytes
  // before the string must grow again.
  out.reserve(out.size() + s.size() + s.size() / 32);
  size_t pos = 0;
  while (pos < s.size()) {
    size_t brk = s.find_first_of(kBreak, pos);
    if (brk == std::string_view::npos) {
      out.append(s.substr(pos));
      break;
    }
    out.append(s.substr(pos, brk - pos));
    out.append(kBreak);
    // Only a CR directly followed by LF is taken as a pair, so "a\r\r\nb" becomes "a\r\n\r\nb",
    // two breaks.
    pos = brk + ((s[brk] == '\r' && brk + 1 < s.size() && s[brk + 1] == '\n') ? 2 : 1);
  }
}

}  // namespace

bool TStrings::EndsWithBreak() const {
  return text_.size() >= 2 && text_[text_.size() - 2] == '\r' && text_.back() == '\n';
}

size_t TStrings::LineEnd(size_t i) const {
  if (i + 1 < starts_.size())
    return starts_[i + 1] - kBreak.size();
  return EndsWithBreak() ? text_.size() - kBreak.size() : text_.size();
}

// Rebuilds the line starts from byte offset `from`, which must be the start of a line (or the
// end of the text). Lines starting before it are kept.
void TStrings::IndexLines(size_t from) {
  while (!starts_.empty() && starts_.back() >= from)
    starts_.pop_back();
  if (from >= text_.size())
    return;
  starts_.push_back(from);
  const char* base = text_.data();
  size_t pos = from;
  while (const void* hit = std::memchr(base + pos, '\n', text_.size() - pos)) {
    size_t next = static_cast<size_t>(static_cast<const char*>(hit) - base) + 1;
    // A break at the very end starts no further line: "a\r\n" is one line, not two.
    if (next == text_.size())
      break;
    starts_.push_back(next);
    pos = next;
  }
}

std::string_view TStrings::Get(int i) const {
  size_t k = static_cast<size_t>(i);
  if (i < 0 || k >= starts_.size())
    throw std::out_of_range("line index out of bounds");
  return std::string_view(text_).substr(starts_[k], LineEnd(k) - starts_[k]);
}

void TStrings::Put(int i, std::string_view s) {
  size_t k = static_cast<size_t>(i);
  if (i < 0 || k >= starts_.size())
    throw std::out_of_range("line index out of bounds");
  size_t begin = starts_[k];
  size_t old_len = LineEnd(k) - begin;
  // With the same length and no break, no offset moves, so the bytes are overwritten in place and
  // the index stays valid.
  if (s.size() == old_len && !HasBreakChars(s)) {
    std::memcpy(text_.data() + begin, s.data(), s.size());
    return;
  }
  text_.replace(begin, old_len, s);
  IndexLines(begin);
  // The new text may hold lone CRs or LFs, which the index just built does not allow for, so
  // everything is normalized and indexed again.
  if (HasBreakChars(s))
    SetText(std::string(text_));
}

void TStrings::Delete(int i) {
  size_t k = static_cast<size_t>(i);
  if (i < 0 || k >= starts_.size())
    throw std::out_of_range("line index out of bounds");
  // The last line has no next start to measure its length by, so it is cut off instead.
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
  size_t k = static_cast<size_t>(i);
  // Unlike in Delete, an index equal to the number of lines is allowed and removes nothing.
  if (i < 0 || k > starts_.size())
    throw std::out_of_range("line index out of bounds");
  if (k == starts_.size())
    return;
  text_.resize(starts_[k]);
  starts_.resize(k);
}

int TStrings::Add(std::string_view line) {
  size_t start;
  if (text_.empty() || EndsWithBreak()) {
    start = text_.size();
    text_.append(line);
    text_.append(kBreak);
  } else {
    // The last line is still open, so the break goes before the new line, and none is added after
    // it.
    text_.append(kBreak);
    start = text_.size();
    text_.append(line);
  }
  if (HasBreakChars(line)) {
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
}

void TStrings::SetText(std::string_view bytes) {
  // Built apart from text_, so that bytes may be a view of text_ itself.
  std::string normalized;
  AppendNormalized(normalized, bytes);
  AdoptText(std::move(normalized));
}

void TStrings::AdoptText(std::string&& bytes) {
  // Text that already has only CR LF breaks is moved in without a copy.
  if (IsNormalized(bytes)) {
    text_ = std::move(bytes);
  } else {
    text_.clear();
    AppendNormalized(text_, bytes);
  }
  starts_.clear();
  IndexLines(0);
}

void TStrings::LoadFromFile(const std::string& path) {
  AdoptText(ReadFileBytes(path));
}

void TStrings::SaveToFile(const std::string& path) const {
  WriteFileSafely(path, text_);
}

}  // namespace vcl
