// The terminal progress line of a run, and the lines a run prints around it.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "cli/Cli.h"

namespace cli {

// Progress on standard error, one line rewritten in place, only on a terminal. Every other
// line a run prints goes through Out or Err, which clear the progress line first, so that no
// line starts after a stale count, whether standard output is the same terminal or a pipe.
class Progress {
 public:
  Progress(const Streams& s, bool quiet)
      : out_(s.out), err_(s.err), shown_(s.err_is_terminal && !quiet) {}
  ~Progress() { Done(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Shows "done/total path" in place of the line shown before; `done` counts from 1.
  void Show(int done, int total, const std::string& path);
  // Clears the line, so that a message or the prompt starts on a clean one.
  void Done();
  // One line on standard output or standard error, through PrintLine. A line of JSON, which
  // escapes what it must itself, goes out `as_is`.
  enum class Text { kPrintable, kAsIs };
  void Out(std::string_view text, Text kind = Text::kPrintable);
  void Err(std::string_view text);

 private:
  std::ostream& out_;
  std::ostream& err_;
  bool shown_;
  bool dirty_ = false;
};

}  // namespace cli
