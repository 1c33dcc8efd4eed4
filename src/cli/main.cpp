#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>

#include "cli/Cli.h"
#include "platform/Process.h"

int main(int argc, char** argv) {
  // cli::Run keeps the exceptions of every command; this keeps those of what comes before it.
  try {
    platform::SetUpProcess();
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    return cli::Run(args, {std::cin, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1,
                           platform::EnvironmentValue, ::isatty(STDOUT_FILENO) == 1});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillbrook-cli: %s\n", e.what());
  } catch (...) {
    std::fputs("quillbrook-cli: an unknown failure\n", stderr);
  }
  return 1;
}
