// What every visible control has: its bounds in its parent's client pixels, its docking, its
// hint, its place in the tab order and its font.
#pragma once

#include <QPalette>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

#include "vcl/gui/Graphics.h"

namespace vcl {

enum class TAlign { alNone, alTop, alBottom };
inline constexpr TAlign alNone = TAlign::alNone;
inline constexpr TAlign alTop = TAlign::alTop;
inline constexpr TAlign alBottom = TAlign::alBottom;

// Our texts are UTF-8 in the source; Qt wants UTF-16.
inline QString Q(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Mixed into each control class beside its Qt widget.
class TControl {
 public:
  explicit TControl(QWidget& widget) : widget_(widget) {}
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  void SetBounds(int left, int top, int width, int height) {
    widget_.setGeometry(left, top, width, height);
  }
  int Left() const { return widget_.x(); }
  int Top() const { return widget_.y(); }
  int Width() const { return widget_.width(); }
  int Height() const { return widget_.height(); }

  TAlign Align = alNone;
  int TabOrder = 0;

  // A disabled control takes no input: clicks and keys on it are dropped.
  bool Enabled() const { return widget_.isEnabled(); }
  void SetEnabled(bool enabled) { widget_.setEnabled(enabled); }

  // The hint is shown as a tooltip when ShowHint is on.
  void SetHint(std::string_view utf8) {
    hint_ = utf8;
    UpdateToolTip();
  }
  void SetShowHint(bool show) {
    show_hint_ = show;
    UpdateToolTip();
  }

  void SetFont(const TFont& font) {
    widget_.setFont(ToQFont(font));
    QPalette palette = widget_.palette();
    palette.setColor(QPalette::WindowText, ToQColor(font.Color));
    palette.setColor(QPalette::Text, ToQColor(font.Color));
    widget_.setPalette(palette);
  }

  QWidget& Widget() { return widget_; }

 private:
  void UpdateToolTip() { widget_.setToolTip(show_hint_ ? Q(hint_) : QString()); }

  QWidget& widget_;
  std::string hint_;
  bool show_hint_ = false;
};

}  // namespace vcl
