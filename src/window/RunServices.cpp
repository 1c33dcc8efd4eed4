/*
 * Joins the window's commands to the library of runs. BeginJournal only opens a journal, which the
 * caller owns and must hold while its run records into it; LowercaseBelow does a whole run itself
 * and names the same store in its job. They fail differently: the first raises, the second returns
 * what went wrong in the errors of its result.
 */
#include "window/RunServices.h"

#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "journal/Journal.h"
#include "platform/Process.h"
#include "runs/FileList.h"
#include "runs/Lowercase.h"
#include "runs/Reporter.h"
#include "runs/RunJournal.h"
#include "vcl/core/Classes.h"

namespace {

// The store the batch command keeps its journals in, so that `quillbrook-cli undo` takes the
// window's runs back too.
std::string JournalStore() {
  return journal::StoreFolder({}, platform::EnvironmentValue("XDG_STATE_HOME").value_or(""),
                              platform::EnvironmentValue("HOME").value_or(""));
}

// Keeps the lines a run reports, problems and notes alike, in the order said: the errors the
// window shows.
class KeptLines final : public runs::Reporter {
 public:
  void Progress(int, int, const std::string&) override {}
  void ProgressDone() override {}
  void Result(std::string_view) override {}
  void ResultAsIs(std::string_view) override {}
  void Problem(std::string_view text) override { lines.emplace_back(text); }
  void Note(std::string_view text) override { lines.emplace_back(text); }

  std::vector<std::string> lines;
};

}  // namespace

std::unique_ptr<platform::ChangeRecorder> BeginJournal(const std::string& command,
                                                       const vcl::TStrings& files) {
  std::vector<std::string> listed;
  for (int i = 0; i < files.Count(); ++i) {
    // Empty lines name no file, so they count neither in the journal's command text nor towards
    // its site: three lines with one empty give a count of 2.
    if (!files.Get(i).empty())
      listed.emplace_back(files.Get(i));
  }
  if (listed.empty())
    return nullptr;
  journal::Settings settings;
  settings.store = JournalStore();
  settings.command = "quillbrook (the window): " + command + ", " +
                     runs::Counted(static_cast<long long>(listed.size()), "file", "files");
  const runs::JournalSite site = runs::JournalSiteOf(listed, {});
  settings.served = site.served;
  platform::Result<std::unique_ptr<journal::Journal>> begun =
      journal::Journal::Begin(settings, site.root);
  // Button1Click calls this before its replace run, so a journal that cannot begin stops the
  // command with no page rewritten.
  if (!begun)
    vcl::RaiseFileError(begun.error());
  return std::move(begun).value();
}

FolderLowercasing LowercaseBelow(const std::string& folder) {
  KeptLines kept;
  FolderLowercasing result;
  std::istringstream no_list;
  // The predicate turns no name down, unlike the window's file list, which takes page names only.
  platform::Result<runs::FileList> files = runs::CollectFiles(
      {.paths = {folder}, .list_file = {}}, no_list, [](const std::string&) { return true; }, kept);
  if (!files) {
    result.errors.push_back(vcl::Describe(files.error()));
    return result;
  }
  runs::LowercaseJob job;
  job.paths = {folder};
  job.files = std::move(files).value();
  // Worked out from job.files, so it has to come after the collected files are moved into the job.
  job.mend_root = runs::DefaultSiteRoot(job.paths, job.files);
  job.quiet = true;
  job.journal.store = JournalStore();
  job.journal.command_line = "quillbrook (the window): lowercase below " + folder;
  const runs::LowercaseDone done = runs::LowercaseAndMend(job, kept);
  result.renamed = static_cast<long>(done.renamed());
  result.mended = static_cast<long>(done.mended);
  // The same reporter served the collecting and the run, so lines from both arrive here, in order.
  result.errors = std::move(kept.lines);
  // The window picks its error box by whether errors is empty, so a failed run that reported no
  // line still needs one here, or it would be shown as a success.
  if (done.failed && result.errors.empty())
    result.errors.push_back(folder + ": the names below it could not all be lowercased");
  return result;
}
