// A page's bytes before and after a rewrite, shown as a unified diff (the `diff -u` format),
// so that patch, less and diff viewers read it.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace runs {

struct DiffInput {
  std::string old_label;  // the "---" line's name: the page as it is
  std::string new_label;  // the "+++" line's name: the page as it would be saved
  std::string_view old_bytes;
  std::string_view new_bytes;
  // The first `paired_lines` lines of each side pair one to one (a rewrite that keeps the line
  // count of the part before its cut); the lines after them on each side form one replaced
  // hunk. Pass the line count of both sides when every line pairs.
  size_t paired_lines = 0;
};

struct DiffStyle {
  bool colour = false;           // ANSI colours, for a terminal
  bool escape_controls = false;  // control bytes shown as escapes, for a terminal
  int context = 3;               // lines of context around each change
  // Lines end at LF alone and are compared with every byte, as diff does, so that patch
  // gives the new side byte for byte.
  bool exact = false;
};

// Writes the diff of one page; nothing when the two sides hold the same bytes. Unless `exact`,
// lines are compared without their line breaks: when only the breaks differ (LF becomes CR LF),
// a note says so once for the page instead of a hunk for every line. The lines of a page whose
// breaks are all CR LF keep them in the diff, so that patch applies it to that page; those of
// any other page end with LF, for reading.
void WriteDiff(std::ostream& out, const DiffInput& input, const DiffStyle& style = {});

// Whether a diff may be coloured: standard output is a terminal and NO_COLOR is unset or
// empty.
bool DiffColourWanted(bool out_is_terminal, const char* no_color);

}  // namespace runs
