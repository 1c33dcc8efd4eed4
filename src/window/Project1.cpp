// The main block: the command line, the application with its title, the main window with the
// files named on the command line in its file list, and the event loop.
#include <QApplication>
#include <cstdio>
#include <sstream>
#include <string>

#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/Common.h"

#include "platform/Process.h"
#include "window/CommandLine.h"
#include "window/ProgramIcon.h"
#include "window/Unit1.h"

namespace {

void Print(std::FILE* to, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), to);
}

// Lowercases the names below `folder`, folders too, and mends the references to them, as the
// batch command's lowercase does; its messages become the errors shown.
FolderLowercasing LowercaseBelow(const std::string& folder) {
  cli::LowercaseOptions options;
  options.common.paths = {folder};
  options.common.quiet = true;
  std::istringstream in;
  std::ostringstream out, err;
  const cli::LowercaseDone done = cli::LowercaseAndMend(options, {in, out, err});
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
  if (!line.files.empty())
    Form1->Guarded([&] { Form1->AddToFileList(line.files); })();
  return Application.Run();
}
