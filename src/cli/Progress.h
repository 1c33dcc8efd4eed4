// The terminal progress line of a run.
#pragma once

#include <ostream>
#include <string>

#include "cli/Cli.h"

namespace cli {

// Progress on standard error, one line rewritten in place, only on a terminal.
class Progress {
 public:
  Progress(const Streams& s, bool quiet) : err_(s.err), shown_(s.err_is_terminal && !quiet) {}
  ~Progress() { Done(); }
  // Shows "done/total path" in place of the line shown before.
  void Show(int done, int total, const std::string& path);
  // Clears the line, so that a message or the prompt starts on a clean one.
  void Done();

 private:
  std::ostream& err_;
  bool shown_;
  bool dirty_ = false;
};

}  // namespace cli
