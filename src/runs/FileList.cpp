/*
 * Gathers the files a run works on and answers later questions about them. CollectFiles expands
 * the given paths first, then appends the lines of the list, each with an empty root.
 * FindListedPage relies on that empty root to tell a name to be searched for from a file a walk
 * found. DefaultSiteRoot works from the names as given and from `listed`, not from the expanded
 * files, so a folder counts as itself.
 */
#include "runs/FileList.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/Files.h"
#include "platform/PathText.h"
#include "platform/ReadFile.h"
#include "rewrite/ReplaceRun.h"
#include "text/Ascii.h"
#include "text/Lines.h"
#include "text/Printable.h"

namespace runs {

std::vector<std::string> ReadListLines(std::istream& in) {
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  text::Lines lines;
  lines.AdoptText(std::move(bytes));
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(lines.Count()));
  for (int i = 0; i < lines.Count(); ++i)
    out.emplace_back(lines.Get(i));
  return out;
}

std::string WithListedPath(const std::string& listed, const std::string& text) {
  // The path is looked for anywhere in the text: "a.htm" is found in "cannot open /site/a.htm", so
  // nothing is put before it.
  std::string said = text.find(listed) == std::string::npos ? listed + ": " + text : text;
  // A path with a space at both ends gets the trailing note alone.
  if (listed.ends_with(' '))
    said += " (note the trailing space)";
  else if (listed.starts_with(' '))
    said += " (note the leading space)";
  return said;
}

namespace {

platform::Result<std::vector<std::string>> ReadList(const std::string& list_file,
                                                    std::istream& in) {
  std::vector<std::string> lines;
  if (list_file == "-") {
    lines = ReadListLines(in);
  } else {
    // Opened as binary so that the line breaks reach ReadListLines unchanged.
    std::ifstream file(list_file, std::ios::binary);
    if (!file)
      return platform::ErrorOf(platform::Op::kOpen, list_file, errno);
    lines = ReadListLines(file);
  }
  // One line with a NUL byte fails the whole list, before CollectFiles has added a line of it.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (std::optional<platform::Error> nul =
            rewrite::NulInListLine(lines[i], static_cast<int>(i), list_file))
      return *nul;
  }
  return lines;
}

}  // namespace

platform::Result<FileList> CollectFiles(const Given& given, std::istream& list_in,
                                        const std::function<bool(const std::string&)>& wanted,
                                        Reporter& report) {
  platform::Expansion expanded = platform::ExpandPaths(given.paths, wanted);
  FileList list;
  list.files = std::move(expanded.files);
  list.links = std::move(expanded.links);
  for (const platform::Passed& p : expanded.passed) {
    // An unreadable folder does not end the collecting: it is reported and remembered in
    // `walk_failed`, and the files found elsewhere are kept.
    if (p.failure) {
      report.Problem("cannot read the folder " + p.path + ": " + p.why);
      list.walk_failed = true;
    } else {
      report.Problem("passed over " + p.path + ": " + p.why);
    }
  }
  if (given.list_file.empty())
    return list;
  platform::Result<std::vector<std::string>> lines = ReadList(given.list_file, list_in);
  if (!lines)
    return lines.error();
  for (size_t i = 0; i < lines.value().size(); ++i) {
    std::string& line = lines.value()[i];
    if (line.empty()) {
      report.Note("warning: " + given.list_file + ": line " + std::to_string(i + 1) +
                  " is blank; skipped");
      continue;
    }
    // The copy must come before the move below, which leaves `line` without its text.
    list.files.push_back({line, ""});
    list.listed.push_back(std::move(line));
  }
  return list;
}

namespace {

// The current folder, when each of `given` is a file below it or the folder itself: the user
// stands at the top of the site and names pages in it. A folder below it is a site of its own,
// as before.
std::optional<std::string> CurrentFolderHolding(const std::vector<std::string>& given) {
  const std::string here = platform::NormalPath(".");
  if (given.empty() || !here.starts_with('/'))
    return std::nullopt;
  for (const std::string& path : given) {
    const std::string normal = platform::NormalPath(path);
    if (normal == here)
      continue;
    // One path that fails this rules out the current folder for all of them. In /site, the file
    // /site/a/p.htm passes, but the folder /site/a or the file /other/q.htm does not.
    if (!platform::IsBelow(normal, here) || platform::LeadsToFolder(normal))
      return std::nullopt;
  }
  return here;
}

}  // namespace

std::string DefaultSiteRoot(const std::vector<std::string>& paths, const FileList& files) {
  std::vector<std::string> given = paths;
  given.insert(given.end(), files.listed.begin(), files.listed.end());
  if (std::optional<std::string> here = CurrentFolderHolding(given); here && *here != "/")
    return *here;
  const std::string common = platform::CommonFolder(given);
  // With nothing given, the common folder is returned whatever it is, since `front()` below needs
  // at least one path. For /a/x.htm and /b/y.htm, which share only "/", the last line gives /a.
  if (common != "/" || given.empty())
    return common;
  // Pages in unrelated trees: the first one's site, rather than the whole file system.
  return platform::CommonFolder({given.front()});
}

platform::Result<std::string> FindListedPage(const ListedFile& f,
                                             platform::FolderListings* listings) {
  if (!f.root.empty())
    return f.path;
  return platform::ResolveCaseInsensitive(f.path, text::LowerCase(f.path), listings);
}

platform::Result<text::Lines> ReplacementLines(const std::string& path) {
  text::Lines lines;
  if (path.empty())
    return lines;
  platform::Result<std::string> bytes = platform::ReadFileBytes(path);
  if (!bytes)
    return bytes.error();
  lines.AdoptText(std::move(bytes).value());
  return lines;
}

std::string Counted(long long n, const char* one, const char* many) {
  // Only exactly 1 takes the singular, so 0 gives "0 pages".
  return text::Grouped(n) + " " + (n == 1 ? one : many);
}

}  // namespace runs
