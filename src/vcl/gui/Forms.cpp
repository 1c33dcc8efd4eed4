/*
 * Runs the application's message boxes and event loop, and gives each window a scrolling client
 * area with docking, hints and Tab order. The controls sit on an inner widget whose resize events
 * call Realign, which stacks the docked ones from its edges. Handlers wrapped by Guarded pass
 * their exceptions to the application's error box, so they do not escape into the event loop.
 */
#include "vcl/gui/Forms.h"

#include <QApplication>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>

#include "vcl/gui/DisplayText.h"

namespace vcl {

TApplication::~TApplication() {
  // Null if no form was created, which delete ignores. Forms created after the first are not
  // deleted here.
  delete main_form_;
}

void TApplication::SetTitle(std::string_view title) {
  title_ = title;
  QCoreApplication::setApplicationName(DisplayText(title));
}

void TApplication::ShowMessage(std::string_view text) {
  dialogs_.MessageBox(title_, std::string(text));
}

bool TApplication::AskYesNo(std::string_view text) {
  return dialogs_.QuestionBox(title_, std::string(text));
}

void TApplication::ShowException(const std::exception& e) {
  dialogs_.ErrorBox(title_, std::string(e.what()) + ".");
}

void TApplication::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int TApplication::Run() {
  if (main_form_ == nullptr)
    return 0;
  main_form_->show();
  return QApplication::exec();
}

// The client area: lays the docked controls out again whenever its size changes.
class TForm::ClientArea : public QWidget {
 public:
  ClientArea(TForm& form) : form_(form) { setAutoFillBackground(true); }

 protected:
  void resizeEvent(QResizeEvent*) override { form_.Realign(); }

 private:
  TForm& form_;
};

TForm::TForm(TApplication& application)
    : application_(application), client_(new ClientArea(*this)) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  // The client area follows the viewport's size but stops at the minimum set by SetScrollRanges;
  // below that, it scrolls.
  setWidgetResizable(true);
  setWidget(client_);
}

TForm::~TForm() = default;

void TForm::SetCaption(std::string_view bytes) {
  if (bytes == caption_)
    return;
  caption_ = bytes;
  setWindowTitle(DisplayText(bytes));
}

void TForm::SetClientSize(int width, int height) {
  resize(width, height);
}

int TForm::ClientWidth() const {
  return viewport()->width();
}

int TForm::ClientHeight() const {
  return viewport()->height();
}

void TForm::SetScrollRanges(int horizontal, int vertical) {
  client_->setMinimumSize(horizontal, vertical);
}

void TForm::SetColor(TColor color) {
  QPalette palette = client_->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  client_->setPalette(palette);
}

void TForm::SetFont(const TFont& font) {
  setFont(ToQFont(font));
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, ToQColor(font.Color));
  setPalette(palette);
}

void TForm::SetHint(std::string_view utf8) {
  hint_ = utf8;
  client_->setToolTip(show_hint_ ? Q(hint_) : QString());
}

void TForm::SetShowHint(bool show) {
  show_hint_ = show;
  client_->setToolTip(show_hint_ ? Q(hint_) : QString());
  for (TControl* c : controls_)
    c->SetShowHint(show);
}

void TForm::Realign() {
  const int width = client_->width();
  std::vector<TControl*> top, bottom;
  for (TControl* c : controls_) {
    if (c->Align == alTop)
      top.push_back(c);
    else if (c->Align == alBottom)
      bottom.push_back(c);
  }
  // Stable, so controls with equal tops keep their creation order.
  std::stable_sort(top.begin(), top.end(),
                   [](TControl* a, TControl* b) { return a->Top() < b->Top(); });
  // The lowest bottom edge comes first, as it takes the place at the window's edge. In a client
  // 300 high, heights 20 and then 30 land at y 280 and 250.
  std::stable_sort(bottom.begin(), bottom.end(), [](TControl* a, TControl* b) {
    return a->Top() + a->Height() > b->Top() + b->Height();
  });
  int y = 0;
  for (TControl* c : top) {
    c->SetBounds(0, y, width, c->Height());
    y += c->Height();
  }
  y = client_->height();
  for (TControl* c : bottom) {
    y -= c->Height();
    c->SetBounds(0, y, width, c->Height());
  }
}

void TForm::ApplyTabOrder() {
  // Sorts a copy, because Realign settles ties by the creation order in controls_.
  std::vector<TControl*> order(controls_);
  std::stable_sort(order.begin(), order.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder < b->TabOrder; });
  for (size_t k = 1; k < order.size(); ++k)
    QWidget::setTabOrder(&order[k - 1]->Widget(), &order[k]->Widget());
}

std::function<void()> TForm::Guarded(std::function<void()> handler) {
  // The returned function holds this form's pointer, so it must not be called after the form is
  // gone.
  return [this, handler = std::move(handler)] {
    try {
      handler();
    } catch (const std::exception& e) {
      application_.ShowException(e);
    }
  };
}

void TForm::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  // Centres on the first show only, so a window hidden and shown again stays where the user moved
  // it.
  if (placed_ || Position != TPosition::poDesktopCenter)
    return;
  placed_ = true;
  if (QScreen* s = screen()) {
    const QRect desktop = s->geometry();
    // On a 1920x1080 screen at the origin the centre is (959, 539), so an 800x600 window goes to
    // (559, 239).
    move(desktop.center() - QPoint(width() / 2, height() / 2));
  }
}

}  // namespace vcl
