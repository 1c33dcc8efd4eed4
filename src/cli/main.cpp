/*
 * Sets up the process, then hands cli::Run the arguments, the standard streams, an environment
 * lookup and whether stderr and stdout are terminals; its result becomes the exit status.
 */
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "cli/Cli.h"
#include "platform/Process.h"

int main(int argc, char** argv) {
  platform::SetUpProcess();
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  auto env = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  return cli::Run(args, {std::cin, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1, env,
                         ::isatty(STDOUT_FILENO) == 1});
}
