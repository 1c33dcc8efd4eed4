// The program's icon as an SVG file, for the scalable size of the icon theme.
#pragma once

#include <QByteArray>

// The same drawing as ProgramIconImage, on a view box of 32 x 32 units.
QByteArray ProgramIconSvg();
