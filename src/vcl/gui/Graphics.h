// Colours and fonts as the window's settings give them, and their Qt counterparts.
#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>
#include <string>

namespace vcl {

// A colour as 0x00BBGGRR, or a system colour (high byte 0xFF, low byte its index).
using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);
inline constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);

// Plain colours map byte for byte; the system colours map to the palette's roles.
QColor ToQColor(TColor color);

struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = -11;  // negative: the character height in pixels
  TColor Color = clWindowText;
};

// The font with the family name as given (Qt falls back to a similar font when it is missing)
// and the pixel size from the height.
QFont ToQFont(const TFont& font);

}  // namespace vcl
