// The main block: the command line, the application with its title, the main window with the
// files named on the command line in its file list, and the event loop.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/Common.h"

#include "journal/Journal.h"
#include "platform/Process.h"
#include "vcl/core/Classes.h"
#include "window/CommandLine.h"
#include "window/ProgramIcon.h"
#include "window/Unit1.h"

namespace {

void Print(std::FILE* to, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), to);
}

std::optional<std::string> FromEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The window's runs keep their journals where the batch command keeps its own, so that
// `quillbrook-cli undo` takes them back.
std::unique_ptr<platform::ChangeRecorder> BeginJournal(const std::string& command,
                                                       const vcl::TStrings& files) {
  cli::CommonOptions listed;
  cli::FileList none;
  for (int i = 0; i < files.Count(); ++i) {
    if (!files.Get(i).empty())
      listed.paths.emplace_back(files.Get(i));
  }
  if (listed.paths.empty())
    return nullptr;
  journal::Settings settings;
  settings.store = journal::StoreFolder({}, FromEnvironment("XDG_STATE_HOME").value_or(""),
                                        FromEnvironment("HOME").value_or(""));
  settings.command = "quillbrook (the window): " + command + ", " +
                     cli::Counted(static_cast<long long>(listed.paths.size()), "file", "files");
  const cli::JournalSite site = cli::JournalSiteOf(listed, none);
  settings.served = site.served;
  platform::Result<std::unique_ptr<journal::Journal>> begun =
      journal::Journal::Begin(settings, site.root);
  if (!begun)
    vcl::RaiseFileError(begun.error());
  return std::move(begun).value();
}

// Lowercases the names below `folder`, folders too, and mends the references to them, as the
// batch command's lowercase does; its messages become the errors shown.
FolderLowercasing LowercaseBelow(const std::string& folder) {
  cli::LowercaseOptions options;
  options.common.paths = {folder};
  options.common.quiet = true;
  options.journal.command_line = "quillbrook (the window): lowercase below " + folder;
  std::istringstream in;
  std::ostringstream out, err;
  const cli::LowercaseDone done =
      cli::LowercaseAndMend(options, {in, out, err, false, FromEnvironment});
  FolderLowercasing result;
  result.renamed = static_cast<long>(done.renamed);
  result.mended = static_cast<long>(done.mended);
  std::istringstream lines(err.str());
  for (std::string line; std::getline(lines, line);)
    result.errors.push_back(line);
  if (done.code != cli::kOk && result.errors.empty())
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
