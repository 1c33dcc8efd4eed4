/*
 * Turns the window's colour numbers and font settings into Qt colours and fonts.
 */
#include "vcl/gui/Graphics.h"

#include <QGuiApplication>
#include <QPalette>

namespace vcl {

QColor ToQColor(TColor color) {
  const auto bits = static_cast<std::uint32_t>(color);
  if ((bits & 0xFF000000u) == 0xFF000000u) {
    QPalette palette = QGuiApplication::palette();
    switch (bits & 0xFF) {
      case 0x08:
        return palette.color(QPalette::WindowText);
      case 0x0F:
        return palette.color(QPalette::Button);
      // Any other system index takes the window background.
      default:
        return palette.color(QPalette::Window);
    }
  }
  // Red is the low byte: 0x800000 gives red 0, green 0, blue 128.
  return QColor(bits & 0xFF, (bits >> 8) & 0xFF, (bits >> 16) & 0xFF);
}

QFont ToQFont(const TFont& font) {
  QFont f(QString::fromUtf8(font.Name.c_str()));
  // A height of 0 keeps Qt's default size.
  if (font.Height < 0)
    f.setPixelSize(-font.Height);
  else if (font.Height > 0)
    f.setPixelSize(font.Height);
  return f;
}

}  // namespace vcl
