// The main block: the command line, the application with its title, the main window with the
// files named on the command line in its file list, and the event loop.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "platform/Process.h"
#include "runs/FileList.h"
#include "runs/Lowercase.h"
#include "runs/RunJournal.h"
#include "vcl/core/Classes.h"
#include "window/CommandLine.h"
#include "window/ProgramIcon.h"
#include "window/Unit1.h"

namespace {

void Print(std::FILE* to, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), to);
}

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The store the batch command keeps its journals in, so that `quillbrook-cli undo` takes the
// window's runs back too.
std::string JournalStore() {
  return runs::JournalStore({}, FromEnvironment("XDG_STATE_HOME"), FromEnvironment("HOME"));
}

std::unique_ptr<platform::ChangeRecorder> BeginJournal(const std::string& command,
                                                       const vcl::TStrings& files) {
  std::vector<std::string> listed;
  for (int i = 0; i < files.Count(); ++i) {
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
  if (!begun)
    vcl::RaiseFileError(begun.error());
  return std::move(begun).value();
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

// Lowercases the names below `folder`, folders too, and mends the references to them, as the
// batch command's lowercase does; the problems it reports become the errors shown.
FolderLowercasing LowercaseBelow(const std::string& folder) {
  KeptLines kept;
  FolderLowercasing result;
  std::istringstream no_list;
  platform::Result<runs::FileList> files = runs::CollectFiles(
      {.paths = {folder}, .list_file = {}}, no_list, [](const std::string&) { return true; }, kept);
  if (!files) {
    result.errors.push_back(files.error().Describe());
    return result;
  }
  runs::LowercaseJob job;
  job.paths = {folder};
  job.files = std::move(files).value();
  job.mend_root = runs::DefaultSiteRoot(job.paths, job.files);
  job.quiet = true;
  job.journal.store = JournalStore();
  job.journal.command_line = "quillbrook (the window): lowercase below " + folder;
  const runs::LowercaseDone done = runs::LowercaseAndMend(job, kept);
  result.renamed = static_cast<long>(done.renamed());
  result.mended = static_cast<long>(done.mended);
  result.errors = std::move(kept.lines);
  if (done.failed && result.errors.empty())
    result.errors.push_back(folder + ": the names below it could not all be lowercased");
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetUpProcess();
  // --help and --version are answered before the application connects to a display.
  CommandLine line = ParseCommandLine(argc, argv);
  if (line.action == CommandLine::Action::kHelp || line.action == CommandLine::Action::kVersion) {
    Print(stdout, line.text);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  QApplication app(argc, argv);
  // The application has taken its own options out of argv; what is left is ours.
  line = ParseCommandLine(argc, argv);
  if (line.action == CommandLine::Action::kWrongUsage) {
    Print(stderr, line.text);
    return kWrongUsageExit;
  }
  QApplication::setApplicationVersion(QUILLBROOK_VERSION);
  // The desktop matches the window with its launcher, quillbrook.desktop.
  QGuiApplication::setDesktopFileName("quillbrook");
  QApplication::setWindowIcon(ProgramIcon());

  vcl::TQtDialogService dialogs;
  vcl::TApplication Application(dialogs);
  Application.SetTitle("Quillbrook");
  Application.CreateForm(Form1);
  Form1->LowercaseFolder = LowercaseBelow;
  Form1->Journal = BeginJournal;
  if (!line.files.empty())
    Form1->Guarded([&] { Form1->AddToFileList(line.files); })();
  return Application.Run();
}
