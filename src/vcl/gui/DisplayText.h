// How the bytes that the text boxes hold are shown. A file loaded into a box keeps its exact
// bytes; only the display decodes them, line by line: as UTF-8 where the line is valid UTF-8,
// otherwise as Windows-1251 (the code page of the program's Russian texts).
#pragma once

#include <QString>
#include <string_view>

namespace vcl {

// Each byte as the Windows-1251 character it stands for. The one unassigned byte, 0x98,
// becomes U+FFFD.
QString DecodeCp1251(std::string_view bytes);

// The text for display: every CR LF becomes one '\n', and each line is decoded on its own.
QString DisplayText(std::string_view bytes);

}  // namespace vcl
