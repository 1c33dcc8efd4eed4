// The main block: the command line, the application with its title, the main window with the
// files named on the command line in its file list, and the event loop.
#include <QApplication>
#include <cstdio>
#include <string>

#include "platform/Process.h"
#include "window/CommandLine.h"
#include "window/ProgramIcon.h"
#include "window/RunServices.h"
#include "window/Unit1.h"

namespace {

void Print(std::FILE* to, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), to);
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
