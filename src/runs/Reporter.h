// What a run tells the face that started it, as it goes: where it is, the lines it has to say,
// and the problems it meets. A run never prints: the command line writes these lines to its
// streams, the window shows them in its own boxes.
#pragma once

#include <string>
#include <string_view>

namespace runs {

class Reporter {
 public:
  virtual ~Reporter() = default;

  // File `done` of `total` (counting from 1), at `path`, is being worked on.
  virtual void Progress(int done, int total, const std::string& path) = 0;
  // The progress shown so far is over; the next line starts clean.
  virtual void ProgressDone() = 0;
  // A line of the run's result: a change made or shown, a finding, a rename.
  virtual void Result(std::string_view text) = 0;
  // Text that is already safe to show as it is, one or more lines without the last break: a
  // diff made for the face (DiffStyle), a line of JSON.
  virtual void ResultAsIs(std::string_view text) = 0;
  // A problem: a file that failed or was passed over, a refusal. Said without the program's
  // name, which the face adds when it has one.
  virtual void Problem(std::string_view text) = 0;
  // Any other line for the user: a warning's own line, a summary, a line of a list after a
  // problem.
  virtual void Note(std::string_view text) = 0;
};

}  // namespace runs
