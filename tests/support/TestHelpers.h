// Small helpers shared by the test programs: the environment as the program reads it, the
// expected tail of a page, printable names.
#pragma once

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Process.h"
#include "text/Printable.h"

namespace testing_support {

// The process's environment variable `name`, as the program reads it: the journals of the runs
// go where XDG_STATE_HOME says (every test program sets it to a folder of its own, TempDir.cpp).
inline std::optional<std::string> FromEnvironment(const std::string& name) {
  return platform::EnvironmentValue(name);
}

// How every rewritten page ends, after its replacement lines: the credit comment with the
// program's home page and fresh closing tags.
inline const std::string kExpectedTail =
    "<!--changed by Quillbrook URL: https://quillbrook.example.org/-->\r\n</body>\r\n</html>\r\n";

// Bytes for a test's name or message: printable ASCII as it is, every other byte escaped.
using text::PrintableAscii;

}  // namespace testing_support
