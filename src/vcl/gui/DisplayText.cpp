/*
 * Turns raw bytes into Qt strings for display. DisplayText cuts its input at each CR LF and
 * decodes every line by itself, as UTF-8 when the whole line is valid and as Windows-1251
 * otherwise. One text may therefore mix both encodings, and an invalid byte changes the reading of
 * its own line only.
 */
#include "vcl/gui/DisplayText.h"

#include "text/Utf8.h"

#include <array>
#include <cstdint>

namespace vcl {

namespace {

// The characters of the bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F in order.
constexpr std::array<char16_t, 64> kCp1251High = {
    u'\u0402', u'\u0403', u'\u201A', u'\u0453', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u20AC', u'\u2030', u'\u0409', u'\u2039', u'\u040A', u'\u040C', u'\u040B', u'\u040F',
    u'\u0452', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\uFFFD', u'\u2122', u'\u0459', u'\u203A', u'\u045A', u'\u045C', u'\u045B', u'\u045F',
    u'\u00A0', u'\u040E', u'\u045E', u'\u0408', u'\u00A4', u'\u0490', u'\u00A6', u'\u00A7',
    u'\u0401', u'\u00A9', u'\u0404', u'\u00AB', u'\u00AC', u'\u00AD', u'\u00AE', u'\u0407',
    u'\u00B0', u'\u00B1', u'\u0406', u'\u0456', u'\u0491', u'\u00B5', u'\u00B6', u'\u00B7',
    u'\u0451', u'\u2116', u'\u0454', u'\u00BB', u'\u0458', u'\u0405', u'\u0455', u'\u0457',
};

char16_t Cp1251Char(unsigned char b) {
  if (b < 0x80)
    return b;
  if (b < 0xC0)
    return kCp1251High[b - 0x80];
  // For example, 0xCF gives 0x0410 + 15 = U+041F.
  return static_cast<char16_t>(0x0410 + (b - 0xC0));
}

QString DecodeLine(std::string_view line) {
  // UTF-8 has to be tried first: the Windows-1251 decoder accepts any byte, so it could never
  // reject a line.
  if (text::IsValidUtf8(line))
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
  return DecodeCp1251(line);
}

}  // namespace

QString DecodeCp1251(std::string_view bytes) {
  // Each byte becomes exactly one UTF-16 unit, so the loop fills the whole uninitialized buffer.
  QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* d = out.data();
  for (char c : bytes)
    *d++ = QChar(Cp1251Char(static_cast<unsigned char>(c)));
  return out;
}

QString DisplayText(std::string_view bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  size_t at = 0;
  while (true) {
    size_t br = bytes.find("\r\n", at);
    std::string_view line = bytes.substr(at, br == std::string_view::npos ? br : br - at);
    out += DecodeLine(line);
    if (br == std::string_view::npos)
      break;
    // A final CR LF leaves an empty last line, so the result then ends with this newline.
    out += QChar(u'\n');
    at = br + 2;
  }
  return out;
}

}  // namespace vcl
