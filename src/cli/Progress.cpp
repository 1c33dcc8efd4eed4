#include "cli/Progress.h"

#include "cli/Common.h"
#include "text/Printable.h"

namespace cli {

void Progress::Show(int done, int total, const std::string& path) {
  if (!shown_)
    return;
  err_ << "\r\033[K" << done << "/" << total << " " << text::Printable(path) << std::flush;
  dirty_ = true;
}

void Progress::Done() {
  if (dirty_)
    err_ << "\r\033[K" << std::flush;
  dirty_ = false;
}

void Progress::Out(std::string_view text, Text kind) {
  Done();
  if (kind == Text::kAsIs)
    out_ << text << "\n";
  else
    PrintLine(out_, text);
  // Standard output may be the terminal the next progress line is drawn on.
  if (shown_)
    out_.flush();
}

void Progress::Err(std::string_view text) {
  Done();
  PrintLine(err_, text);
}

}  // namespace cli
