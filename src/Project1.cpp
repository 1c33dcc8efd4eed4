// The main block: the application with its title, the main window, and the event loop.
#include <QApplication>

#include "ProgramIcon.h"
#include "Unit1.h"
#include "vcl/Classes.h"
#include "vcl/FileSys.h"

int main(int argc, char** argv) {
  vcl::IgnoreFileSizeSignal();
  vcl::RemoveTemporaryFileOnSignal();
  vcl::KeepFreedMemoryForNextPage();
  QApplication app(argc, argv);
  QApplication::setApplicationVersion(QUILLBROOK_VERSION);
  QApplication::setWindowIcon(ProgramIcon());

  vcl::TQtDialogService dialogs;
  vcl::TApplication Application(dialogs);
  Application.SetTitle("Quillbrook");
  Application.CreateForm(Form1);
  return Application.Run();
}
