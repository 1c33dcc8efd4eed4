#include "cli/Terminal.h"

#include "cli/Common.h"
#include "text/Printable.h"

namespace cli {

void Terminal::Progress(int done, int total, const std::string& path) {
  if (!shown_)
    return;
  err_ << "\r\033[K" << done << "/" << total << " " << text::Printable(path) << std::flush;
  dirty_ = true;
}

void Terminal::ProgressDone() {
  if (dirty_)
    err_ << "\r\033[K" << std::flush;
  dirty_ = false;
}

void Terminal::Result(std::string_view text) {
  ProgressDone();
  PrintLine(out_, text);
  Written();
}

void Terminal::ResultAsIs(std::string_view text) {
  ProgressDone();
  out_ << text << "\n";
  Written();
}

// Standard output may be the terminal the next progress line is drawn on.
void Terminal::Written() {
  if (shown_)
    out_.flush();
  else
    out_pending_ = true;
}

void Terminal::Problem(std::string_view text) {
  Note(std::string(kErrorPrefix) + std::string(text));
}

// The results said before a line on standard error reach standard output first, so that the
// two keep their order where they go to one place.
void Terminal::Note(std::string_view text) {
  ProgressDone();
  if (out_pending_)
    out_.flush();
  out_pending_ = false;
  PrintLine(err_, text);
}

}  // namespace cli
