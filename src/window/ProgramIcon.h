// The program's icon: a page with a quill, at 32 x 32 and 16 x 16 in 16 colours.
#pragma once

#include <QIcon>
#include <QImage>

QImage ProgramIconImage(int size);
QIcon ProgramIcon();
