// The command line's face of a run: its lines on standard output and standard error, and its
// progress on one line of standard error rewritten in place, only on a terminal.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "cli/Cli.h"
#include "runs/Reporter.h"

namespace cli {

// Every line goes out through PrintLine (control bytes as escapes) but what is already safe
// (ResultAsIs), after the progress line is cleared, so that no line starts after a stale count,
// whether standard output is the same terminal or a pipe. A problem's line starts with the
// program's name.
class Terminal final : public runs::Reporter {
 public:
  Terminal(const Streams& s, bool quiet)
      : out_(s.out), err_(s.err), shown_(s.err_is_terminal && !quiet) {}
  ~Terminal() override { ProgressDone(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Progress(int done, int total, const std::string& path) override;
  void ProgressDone() override;
  void Result(std::string_view text) override;
  void ResultAsIs(std::string_view text) override;
  void Problem(std::string_view text) override;
  void Note(std::string_view text) override;

 private:
  void Written();

  std::ostream& out_;
  std::ostream& err_;
  bool shown_;
  bool dirty_ = false;        // a progress line is shown
  bool out_pending_ = false;  // results were written and not flushed since
};

}  // namespace cli
