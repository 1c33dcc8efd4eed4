// The main block: the application with its title, the main window, and the event loop.
#include <QApplication>

#include "platform/Process.h"
#include "window/ProgramIcon.h"
#include "window/Unit1.h"

int main(int argc, char** argv) {
  platform::SetUpProcess();
  QApplication app(argc, argv);
  QApplication::setApplicationVersion(QUILLBROOK_VERSION);
  QApplication::setWindowIcon(ProgramIcon());

  vcl::TQtDialogService dialogs;
  vcl::TApplication Application(dialogs);
  Application.SetTitle("Quillbrook");
  Application.CreateForm(Form1);
  return Application.Run();
}
