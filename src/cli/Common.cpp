#include "cli/Common.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <fstream>

#include "cli/Paths.h"
#include "vcl/core/Classes.h"

namespace cli {

void AddCommonOptions(CLI::App& cmd, CommonOptions& o) {
  cmd.add_option("--list", o.list_file, "Read more paths from FILE, one per line ('-': stdin)");
  cmd.add_flag("--dry-run", o.dry_run, "Show what would be done, and change nothing");
  cmd.add_flag("-q,--quiet", o.quiet, "Show no progress");
  cmd.add_option("PATH", o.paths, "A file, or a folder to take the files under");
}

std::vector<std::string> CollectFiles(const CommonOptions& o, const Streams& s,
                                      const std::function<bool(const std::string&)>& wanted,
                                      std::vector<std::string>* listed_out) {
  std::vector<std::string> files = ExpandPaths(o.paths, wanted);
  if (o.list_file.empty())
    return files;
  std::vector<std::string> listed;
  if (o.list_file == "-") {
    listed = ReadListLines(s.in);
  } else {
    std::ifstream in(o.list_file, std::ios::binary);
    if (!in)
      vcl::RaiseFileError(platform::ErrorOf(platform::Op::kOpen, o.list_file, errno));
    listed = ReadListLines(in);
  }
  files.insert(files.end(), listed.begin(), listed.end());
  if (listed_out != nullptr)
    *listed_out = std::move(listed);
  return files;
}

}  // namespace cli
