#include "cli/Paths.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "vcl/core/Classes.h"
#include "vcl/core/SysUtils.h"

namespace cli {

namespace fs = std::filesystem;

bool IsPageName(const std::string& name) {
  size_t dot = name.find('.');
  return dot != std::string::npos && vcl::LowerCase(name).find("htm", dot + 1) != std::string::npos;
}

std::vector<std::string> ExpandPaths(const std::vector<std::string>& paths,
                                     const std::function<bool(const std::string& name)>& wanted) {
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
      files.push_back(path);
      continue;
    }
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (it->is_regular_file(ec) && wanted(it->path().filename().string())) {
        found.push_back(it->path().string());
      }
    }
    if (ec)
      vcl::RaiseFileError(platform::ErrorOf(platform::Op::kOpen, path, ec.value()));
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

std::vector<std::string> ReadListLines(std::istream& in) {
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  vcl::TStrings lines;
  lines.AdoptText(std::move(bytes));
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(lines.Count()));
  for (int i = 0; i < lines.Count(); ++i)
    out.emplace_back(lines.Get(i));
  return out;
}

}  // namespace cli
