#include <unistd.h>

#include <iostream>

#include "cli/Cli.h"
#include "platform/Process.h"

int main(int argc, char** argv) {
  platform::SetUpProcess();
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  return cli::Run(args, {std::cin, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1,
                         platform::EnvironmentValue, ::isatty(STDOUT_FILENO) == 1});
}
