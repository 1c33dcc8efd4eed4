// A text of lines: a page or a list as the program works on it.
//
// A Lines holds one text of bytes in which every line break is CR LF. A line is the text
// between two breaks, without the break; an empty last line after a final break is not counted.
// The text is kept in one buffer with the start of every line beside it, so reading a line is a
// view, the scan can change a line in place, and cutting a page off at a line is a truncation.
// The starts are found when a line is first asked for: a page that is loaded, scanned as a whole
// and saved never needs them. A line index out of range is a fault of the caller
// (std::out_of_range).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

class Lines {
 public:
  Lines() = default;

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
  void AddStrings(const Lines& other);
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

}  // namespace text
