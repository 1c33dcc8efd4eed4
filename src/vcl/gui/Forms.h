// The application object and the window class the program's window derives from.
#pragma once

#include <QScrollArea>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/gui/Controls.h"
#include "vcl/gui/Dialogs.h"

namespace vcl {

class TForm;

class TApplication {
 public:
  explicit TApplication(TDialogService& dialogs) : dialogs_(dialogs) {}
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;
  ~TApplication();

  // The caption of the message boxes and the name the desktop shows for the program.
  const std::string& Title() const { return title_; }
  void SetTitle(std::string_view title);

  TDialogService& Dialogs() { return dialogs_; }

  // A plain message box titled with the application's title.
  void ShowMessage(std::string_view text);
  // A Yes/No question titled with the application's title: true for "Yes".
  bool AskYesNo(std::string_view text);
  // The error box for a failure that ended a command: the message with a period added.
  void ShowException(const std::exception& e);

  // Creates a window; the first one created is the main window, which Run shows.
  template <class Form>
  void CreateForm(Form*& reference) {
    reference = new Form(*this);
    if (main_form_ == nullptr)
      main_form_ = reference;
  }
  // Shows the main window and handles events until it is closed.
  int Run();
  // Handles the events waiting now (input, timers, paints), then returns.
  void ProcessMessages();

 private:
  TDialogService& dialogs_;
  std::string title_;
  TForm* main_form_ = nullptr;
};

enum class TPosition { poDesigned, poDesktopCenter };

class TForm : public QScrollArea {
 public:
  explicit TForm(TApplication& application);
  ~TForm() override;

  TApplication& Application() { return application_; }

  // The caption is the text of the title bar. Setting the text it already has does nothing.
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view bytes);

  void SetClientSize(int width, int height);
  int ClientWidth() const;
  int ClientHeight() const;
  // The client area scrolls once it is smaller than these.
  void SetScrollRanges(int horizontal, int vertical);
  void SetColor(TColor color);
  void SetFont(const TFont& font);
  void SetHint(std::string_view utf8);
  // Whether the window and its controls show their hints.
  void SetShowHint(bool show);
  TPosition Position = TPosition::poDesigned;

  // The widget the controls live on.
  QWidget* Client() const { return client_; }

  // Creates a control on the client area, in the window's care.
  template <class Control>
  Control* Make() {
    auto* control = new Control(client_);
    control->SetShowHint(show_hint_);
    controls_.push_back(control);
    return control;
  }

  // Puts every docked control at its edge: the alTop ones stacked from the top and the
  // alBottom ones from the bottom, each in the order of their current positions and as wide as
  // the client area. Called on every resize of the client area.
  void Realign();
  // Chains the controls for the Tab key in the order of their TabOrder.
  void ApplyTabOrder();

  // A handler that shows any failure that escapes it in the application's error box.
  std::function<void()> Guarded(std::function<void()> handler);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class ClientArea;

  TApplication& application_;
  QWidget* client_;
  std::vector<TControl*> controls_;
  std::string caption_;
  std::string hint_;
  bool show_hint_ = false;
  bool placed_ = false;
};

}  // namespace vcl
