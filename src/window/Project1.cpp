// The main block: the command line, the application with its title, the main window with the
// files named on the command line in its file list, and the event loop.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>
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

// The window's last word on a failure that nothing before it handled (each command's handlers
// show their own): said on standard error and in an error box, and the program ends failed.
int Failed(const std::string& what) {
  Print(stderr, "quillbrook: " + what + "\n");
  if (QApplication::instance() != nullptr)
    QMessageBox::critical(nullptr, "Quillbrook", QString::fromStdString(what + "."));
  return 1;
}

// The application and its window, from the command line left once Qt took its options.
int RunWindow(int& argc, char** argv) {
  CommandLine line = ParseCommandLine(argc, argv);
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

}  // namespace

int main(int argc, char** argv) {
  platform::SetUpProcess();
  // --help and --version are answered before the application connects to a display.
  const CommandLine line = ParseCommandLine(argc, argv);
  if (line.action == CommandLine::Action::kHelp || line.action == CommandLine::Action::kVersion) {
    Print(stdout, line.text);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  try {
    QApplication app(argc, argv);
    try {
      return RunWindow(argc, argv);
    } catch (const std::exception& e) {
      return Failed(e.what());
    }
  } catch (const std::exception& e) {
    return Failed(e.what());
  } catch (...) {
    return Failed("an unknown failure");
  }
}
