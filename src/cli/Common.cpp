/*
 * Turns what the user typed into the work list of a command, and holds the option, root and
 * message helpers the commands use around it. The Add functions bind options to structs that
 * parsing fills in, and HasPaths and DiffHasDryRun then reject combinations the parser lets
 * through. CollectFiles expands the PATHs first and appends the lines of --list after them, so
 * both sources end up in one FileList. SiteRoot needs that finished list, because the listed lines
 * count towards the root as much as the PATHs do. FindListedPage later turns one entry into the
 * file to open.
 */
#include "cli/Common.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <ostream>

#include "check/Resolver.h"
#include "rewrite/ReplaceRun.h"
#include "text/Ascii.h"
#include "text/Printable.h"
#include "vcl/core/Classes.h"

namespace cli {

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

void AddListOption(CLI::App& cmd, CommonOptions& o) {
  cmd.add_option("--list", o.list_file,
                 "Read more paths from FILE, one per line ('-': standard input)")
      ->type_name("FILE");
}

void AddPathArguments(CLI::App& cmd, CommonOptions& o, const char* what) {
  cmd.add_option("PATH", o.paths, what)->type_name("");
}

void AddCommonOptions(CLI::App& cmd, CommonOptions& o) {
  AddListOption(cmd, o);
  cmd.add_flag("--dry-run", o.dry_run, "Show what would be done, and change nothing");
  cmd.add_flag("-q,--quiet", o.quiet, "Show no progress and no summary");
  AddPathArguments(cmd, o, "A file, or a folder to take the files under");
}

void AddNoSyncOption(CLI::App& cmd, bool& no_sync, const char* what) {
  cmd.add_flag("--no-sync", no_sync,
               std::string("Do not flush ") + what +
                   " to disk: faster, but a crash or power cut "
                   "may leave " +
                   what + " empty or old (for scratch copies)");
  // Both flags set the same bool, so either spelling works. The empty group is what keeps this one
  // out of the help.
  cmd.add_flag("--no-fsync", no_sync, "The former name of --no-sync")->group("");
}

bool HasPaths(const CommonOptions& o, const Streams& s, const char* command) {
  // A list file of "-" counts as given here, so a command fed from standard input passes.
  if (!o.paths.empty() || !o.list_file.empty())
    return true;
  PrintLine(s.err, kErrorPrefix + (command + std::string(" needs a PATH or --list FILE")) +
                       "; see quillbrook-cli " + command + " --help");
  return false;
}

void AddDiffOption(CLI::App& cmd, DiffOption& diff, const char* what) {
  // The braces hold the value a bare --diff stores. Without the flag `given` stays empty, which is
  // how DiffOption tells "not given" from "readable".
  cmd.add_flag("--diff{readable}", diff.given,
               std::string("With --dry-run: show each ") + what +
                   "'s change as a unified diff (coloured on a terminal unless NO_COLOR is "
                   "set); =exact: one that patch turns into the new file byte for byte, line "
                   "breaks included")
      ->option_text("[=exact]")
      ->check(CLI::IsMember({"readable", "exact"}));
}

bool DiffHasDryRun(const DiffOption& diff, const CommonOptions& o, const Streams& s) {
  if (!diff || o.dry_run)
    return true;
  PrintLine(s.err, kErrorPrefix + std::string("--diff shows what a dry run would change; give "
                                              "--dry-run with it"));
  return false;
}

std::string WithListedPath(const std::string& listed, const std::string& text) {
  // For the listed path "a.html", "cannot open a.html" stays as it is, while "no such page"
  // becomes "a.html: no such page".
  std::string said = text.find(listed) == std::string::npos ? listed + ": " + text : text;
  if (listed.ends_with(' '))
    said += " (note the trailing space)";
  else if (listed.starts_with(' '))
    said += " (note the leading space)";
  return said;
}

namespace {

// Runs over the whole list before any line is used, so a NUL in the last line stops the command as
// surely as one in the first.
void CheckListLines(const std::vector<std::string>& lines, const std::string& list_file) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (std::optional<platform::Error> nul =
            rewrite::NulInListLine(lines[i], static_cast<int>(i), list_file))
      vcl::RaiseFileError(*nul);
  }
}

std::vector<std::string> ReadList(const std::string& list_file, std::istream& in) {
  std::vector<std::string> lines;
  if (list_file == "-") {
    lines = ReadListLines(in);
  } else {
    // Binary mode hands the line breaks over untouched, leaving the splitting to ReadListLines
    // alone.
    std::ifstream file(list_file, std::ios::binary);
    if (!file)
      vcl::RaiseFileError(platform::ErrorOf(platform::Op::kOpen, list_file, errno));
    lines = ReadListLines(file);
  }
  CheckListLines(lines, list_file);
  return lines;
}

}  // namespace

FileList CollectFiles(const CommonOptions& o, const Streams& s,
                      const std::function<bool(const std::string&)>& wanted) {
  Expansion expanded = ExpandPaths(o.paths, wanted);
  FileList list;
  list.files = std::move(expanded.files);
  list.links = std::move(expanded.links);
  for (const Passed& p : expanded.passed) {
    if (p.failure) {
      PrintLine(s.err, kErrorPrefix + ("cannot read the folder " + p.path) + ": " + p.why);
      // Only a folder that could not be read marks the walk as failed; other entries passed over
      // are just reported.
      list.walk_failed = true;
    } else {
      PrintLine(s.err, kErrorPrefix + ("passed over " + p.path) + ": " + p.why);
    }
  }
  if (o.list_file.empty())
    return list;
  std::vector<std::string> lines = ReadList(o.list_file, s.in);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      PrintLine(s.err, "warning: " + o.list_file + ": line " + std::to_string(i + 1) +
                           " is blank; skipped");
      continue;
    }
    // The empty root marks a path the user named, which FindListedPage looks up regardless of
    // case. This copy has to come before the move below, which empties the line.
    list.files.push_back({lines[i], ""});
    list.listed.push_back(std::move(lines[i]));
  }
  return list;
}

namespace {

// Whether the absolute, lexically normal `path` lies below the folder `folder`.
bool IsBelow(const std::string& path, const std::string& folder) {
  // "/" already ends in the separator, so the general test would look for a second slash and
  // refuse "/a".
  if (folder == "/")
    return path.size() > 1 && path.front() == '/';
  // The separator check keeps "/site2/a" from passing as below "/site", and the size check refuses
  // "/site/" with nothing after the slash.
  return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

// The current folder, when each of `given` is a file below it or the folder itself: the user
// stands at the top of the site and names pages in it. A folder below it is a site of its own,
// as before.
std::optional<std::string> CurrentFolderHolding(const std::vector<std::string>& given) {
  const std::string here = check::NormalPath(".");
  if (given.empty() || !here.starts_with('/'))
    return std::nullopt;
  for (const std::string& path : given) {
    const std::string normal = check::NormalPath(path);
    if (normal == here)
      continue;
    // One path outside the current folder, or one that is a folder below it, rules the current
    // folder out for the whole list.
    if (!IsBelow(normal, here) || check::LeadsToFolder(normal))
      return std::nullopt;
  }
  return here;
}

}  // namespace

std::optional<std::string> SiteRoot(const std::string& root, const CommonOptions& o,
                                    const FileList& files, const Streams& s) {
  if (!root.empty()) {
    if (!check::LeadsToFolder(root)) {
      PrintLine(s.err, kErrorPrefix + ("the root " + root) + " is not a folder");
      return std::nullopt;
    }
    return check::NormalPath(root);
  }
  // Only what the user named is weighed, not the pages found by walking, so the root does not
  // depend on what a folder happens to contain.
  std::vector<std::string> given = o.paths;
  given.insert(given.end(), files.listed.begin(), files.listed.end());
  if (std::optional<std::string> here = CurrentFolderHolding(given))
    return here;
  return check::CommonFolder(given);
}

platform::Result<std::string> FindListedPage(const ListedFile& f,
                                             platform::FolderListings* listings) {
  if (!f.root.empty())
    return f.path;
  return platform::ResolveCaseInsensitive(f.path, text::LowerCase(f.path), listings);
}

std::string Counted(long long n, const char* one, const char* many) {
  // Zero takes the plural: "0 pages".
  return text::Grouped(n) + " " + (n == 1 ? one : many);
}

void PrintLine(std::ostream& out, std::string_view text) {
  // The line break is written outside Printable, so a break within `text` is escaped but the one
  // ending the line is not.
  out << text::Printable(text) << "\n";
}

}  // namespace cli
