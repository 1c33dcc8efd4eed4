// The program's icon: a page with a quill in 16 colours. The window uses it at 32 x 32 and
// 16 x 16; qb-icon writes it out at the sizes the desktop's icon theme holds.
#pragma once

#include <QIcon>
#include <QImage>

class QPainter;

// Draws the icon on a grid of 32 x 32 units from (0, 0), with the painter's pen and brush.
void PaintProgramIcon(QPainter& painter);
// The icon at `size` x `size` pixels.
QImage ProgramIconImage(int size);
QIcon ProgramIcon();
