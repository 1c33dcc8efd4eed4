#include "cli/Progress.h"

#include "platform/PathText.h"

namespace cli {

void Progress::Show(int done, int total, const std::string& path) {
  if (!shown_)
    return;
  err_ << "\r\033[K" << done << "/" << total << " " << platform::Printable(path) << std::flush;
  dirty_ = true;
}

void Progress::Done() {
  if (dirty_)
    err_ << "\r\033[K" << std::flush;
  dirty_ = false;
}

}  // namespace cli
