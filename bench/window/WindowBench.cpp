// Opens the window on the offscreen platform, fills the file list, the marker and the
// replacement text, presses "Replace String" and reports how long the run took.
// Usage: window_bench MARKER REPLACEMENT_FILE LIST_FILE
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "window/Unit1.h"

namespace {

// Boxes go to standard error instead of waiting for a click.
class PrintedDialogs : public vcl::TDialogService {
 public:
  void MessageBox(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  }
  void ErrorBox(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "%s: error: %s\n", title.c_str(), text.c_str());
    failed = true;
  }
  bool OpenFiles(const vcl::TOpenRequest&, vcl::TOpenAnswer&) override { return false; }
  bool failed = false;
};

// User and system time of the process so far.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: window_bench MARKER REPLACEMENT_FILE LIST_FILE\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  PrintedDialogs dialogs;
  vcl::TApplication application(dialogs);
  application.SetTitle("Quillbrook");
  TForm1 form(application);
  form.show();
  form.Edit1->SetText(argv[1]);
  form.Memo3->Lines().LoadFromFile(argv[2]);
  form.Memo3->UpdateView();
  form.Memo2->Lines().LoadFromFile(argv[3]);
  form.Memo2->UpdateView();
  QApplication::processEvents();
  const int pages = form.Memo2->Lines().Count();

  const double cpu_start = CpuSeconds();
  auto start = std::chrono::steady_clock::now();
  form.Button1->click();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const double cpu = CpuSeconds() - cpu_start;

  std::printf("window run: %d pages, cpu %.3f s, wall %.3f s\n", pages, cpu, took.count());
  return dialogs.failed ? 1 : 0;
}
