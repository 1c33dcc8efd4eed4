#include "runs/Diff.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "text/LineBreaks.h"
#include "text/Printable.h"

namespace runs {

namespace {

// One line of a side: its bytes without the break, and whether a break ends it (the last line
// of a file may have none). A line split at LF alone keeps a CR before it in its text; `key` is
// what it is compared by: its text, less that CR unless every byte counts.
struct Line {
  std::string_view text;
  bool has_break = true;
  std::string_view key;
  bool operator==(const Line& other) const {
    return key == other.key && has_break == other.has_break;
  }
};

// Which kinds of break a side uses, to describe a change of breaks alone.
struct Breaks {
  bool lf = false, cr = false, crlf = false;
};

// Splits bytes into lines at their breaks.
std::vector<Line> SplitLines(std::string_view bytes, Breaks& breaks) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const text::Break brk = text::NextBreak(bytes, start);
    if (!brk.found()) {
      lines.push_back({bytes.substr(start), false, bytes.substr(start)});
      break;
    }
    const std::string_view text = bytes.substr(start, brk.at - start);
    lines.push_back({text, true, text});
    if (brk.length == 2)
      breaks.crlf = true;
    else
      (bytes[brk.at] == '\n' ? breaks.lf : breaks.cr) = true;
    start = brk.end();
  }
  return lines;
}

// Splits bytes into lines at LF alone, as diff does: a CR stays in its line's text.
std::vector<Line> SplitAtLf(std::string_view bytes, bool exact) {
  std::vector<Line> lines;
  for (size_t start = 0; start < bytes.size();) {
    const size_t lf = bytes.find('\n', start);
    const bool has_break = lf != std::string_view::npos;
    const std::string_view text = bytes.substr(start, has_break ? lf - start : bytes.npos);
    std::string_view key = text;
    if (!exact && key.ends_with('\r'))
      key.remove_suffix(1);
    lines.push_back({text, has_break, key});
    if (!has_break)
      break;
    start = lf + 1;
  }
  return lines;
}

// The lines split at LF alone that lie within the first `lines` lines split at every break: a
// line count of SplitLines as one of SplitAtLf.
size_t LfLinesWithin(std::string_view bytes, size_t lines) {
  size_t end = 0;
  for (size_t i = 0; i < lines && end < bytes.size(); ++i) {
    const text::Break brk = text::NextBreak(bytes, end);
    end = brk.found() ? brk.end() : bytes.size();
  }
  const size_t within = static_cast<size_t>(std::count(bytes.begin(), bytes.begin() + end, '\n'));
  return within + (end == bytes.size() && !bytes.empty() && bytes.back() != '\n' ? 1 : 0);
}

std::string BreakNames(const Breaks& b) {
  std::vector<std::string> names;
  if (b.crlf)
    names.push_back("CR LF");
  if (b.lf)
    names.push_back("LF");
  if (b.cr)
    names.push_back("CR");
  std::string text;
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

bool SameBreaks(const Breaks& a, const Breaks& b) {
  return a.lf == b.lf && a.cr == b.cr && a.crlf == b.crlf;
}

// A run of changed lines: old lines [old_begin, old_end) became new lines [new_begin, new_end).
struct Change {
  size_t old_begin, old_end, new_begin, new_end;
};

// The changes between the sides: paired lines that differ, merged when adjacent, then the
// unpaired rest of both sides as one change.
std::vector<Change> FindChanges(const std::vector<Line>& old_lines,
                                const std::vector<Line>& new_lines, size_t paired) {
  paired = std::min({paired, old_lines.size(), new_lines.size()});
  std::vector<Change> changes;
  for (size_t i = 0; i < paired; ++i) {
    if (old_lines[i] == new_lines[i])
      continue;
    if (!changes.empty() && changes.back().old_end == i) {
      ++changes.back().old_end;
      ++changes.back().new_end;
    } else {
      changes.push_back({i, i + 1, i, i + 1});
    }
  }
  const bool rest_same =
      std::equal(old_lines.begin() + static_cast<std::ptrdiff_t>(paired), old_lines.end(),
                 new_lines.begin() + static_cast<std::ptrdiff_t>(paired), new_lines.end());
  if (!rest_same) {
    if (!changes.empty() && changes.back().old_end == paired)
      changes.back() = {changes.back().old_begin, old_lines.size(), changes.back().new_begin,
                        new_lines.size()};
    else
      changes.push_back({paired, old_lines.size(), paired, new_lines.size()});
  }
  return changes;
}

struct Colours {
  const char* header = "";
  const char* hunk = "";
  const char* removed = "";
  const char* added = "";
  const char* reset = "";
};

Colours ColoursFor(const DiffStyle& style) {
  if (!style.colour)
    return {};
  return {"\033[1m", "\033[36m", "\033[31m", "\033[32m", "\033[0m"};
}

// "start,count" of one side of a hunk header, as diff writes it: the count is left out when it
// is 1, and an empty side names the line before it.
std::string Range(size_t begin, size_t count) {
  if (count == 1)
    return std::to_string(begin + 1);
  return std::to_string(count == 0 ? begin : begin + 1) + "," + std::to_string(count);
}

class HunkWriter {
 public:
  HunkWriter(std::ostream& out, const Colours& c, bool escape, const std::vector<Line>& old_lines,
             const std::vector<Line>& new_lines)
      : out_(out), c_(c), escape_(escape), old_(old_lines), new_(new_lines) {}

  // Writes the changes [first, last) with `context` lines around them as one hunk.
  void Write(const std::vector<Change>& changes, size_t first, size_t last, size_t context) {
    const Change& a = changes[first];
    const Change& z = changes[last - 1];
    const size_t lead = std::min({context, a.old_begin, a.new_begin});
    const size_t trail = std::min({context, old_.size() - z.old_end, new_.size() - z.new_end});
    const size_t old_begin = a.old_begin - lead, new_begin = a.new_begin - lead;
    out_ << c_.hunk << "@@ -" << Range(old_begin, z.old_end + trail - old_begin) << " +"
         << Range(new_begin, z.new_end + trail - new_begin) << " @@" << c_.reset << '\n';
    size_t at = a.old_begin - lead;
    for (size_t k = first; k < last; ++k) {
      const Change& ch = changes[k];
      for (; at < ch.old_begin; ++at)
        Emit(' ', "", old_[at]);
      for (size_t i = ch.old_begin; i < ch.old_end; ++i)
        Emit('-', c_.removed, old_[i]);
      for (size_t i = ch.new_begin; i < ch.new_end; ++i)
        Emit('+', c_.added, new_[i]);
      at = ch.old_end;
    }
    for (; at < z.old_end + trail; ++at)
      Emit(' ', "", old_[at]);
  }

 private:
  void Emit(char sign, const char* colour, const Line& line) {
    out_ << colour << sign;
    if (escape_) {
      // On a terminal a line's CR is its break, not a byte to show.
      std::string_view shown = line.text;
      if (line.has_break && shown.ends_with('\r'))
        shown.remove_suffix(1);
      out_ << text::Printable(shown);
    } else {
      out_ << line.text;
    }
    out_ << (*colour ? c_.reset : "") << '\n';
    if (!line.has_break)
      out_ << "\\ No newline at end of file\n";
  }

  std::ostream& out_;
  const Colours& c_;
  bool escape_;
  const std::vector<Line>& old_;
  const std::vector<Line>& new_;
};

// A name with a control byte in it (a line break would end the header line) is shown escaped.
std::string Label(const std::string& label) {
  return text::Printable(label);
}

}  // namespace

void WriteDiff(std::ostream& out, const DiffInput& input, const DiffStyle& style) {
  if (input.old_bytes == input.new_bytes)
    return;
  Breaks old_breaks, new_breaks;
  std::vector<Line> old_lines = SplitLines(input.old_bytes, old_breaks);
  std::vector<Line> new_lines = SplitLines(input.new_bytes, new_breaks);
  size_t paired = input.paired_lines;
  // patch takes a line's CR for part of it: a diff it applies to a page whose breaks are all
  // CR LF keeps them.
  if (style.exact || (old_breaks.crlf && !old_breaks.lf && !old_breaks.cr)) {
    paired =
        std::min(LfLinesWithin(input.old_bytes, paired), LfLinesWithin(input.new_bytes, paired));
    old_lines = SplitAtLf(input.old_bytes, style.exact);
    new_lines = SplitAtLf(input.new_bytes, style.exact);
  }
  const Colours c = ColoursFor(style);
  // Text before the "---" line is left alone by patch. An exact diff shows the breaks itself.
  if (!style.exact && !SameBreaks(old_breaks, new_breaks) &&
      old_breaks.lf + old_breaks.cr + old_breaks.crlf > 0) {
    out << Label(input.old_label) << ": line breaks change from " << BreakNames(old_breaks)
        << " to " << BreakNames(new_breaks) << " (not shown below)\n";
  }
  std::vector<Change> changes = FindChanges(old_lines, new_lines, paired);
  if (changes.empty())
    return;
  out << c.header << "--- " << Label(input.old_label) << c.reset << '\n'
      << c.header << "+++ " << Label(input.new_label) << c.reset << '\n';
  const size_t context = static_cast<size_t>(std::max(style.context, 0));
  HunkWriter hunks(out, c, style.escape_controls, old_lines, new_lines);
  size_t first = 0;
  for (size_t k = 1; k <= changes.size(); ++k) {
    // Changes closer than twice the context share a hunk, as in diff -u.
    if (k < changes.size() && changes[k].old_begin - changes[k - 1].old_end <= 2 * context)
      continue;
    hunks.Write(changes, first, k, context);
    first = k;
  }
}

bool DiffColourWanted(bool out_is_terminal, const char* no_color) {
  return out_is_terminal && (no_color == nullptr || *no_color == '\0');
}

}  // namespace runs
