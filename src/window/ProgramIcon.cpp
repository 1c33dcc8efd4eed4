#include "window/ProgramIcon.h"

#include <QPainter>
#include <QPolygon>

// In the 16 colours of the classic palette (black, white, grey, navy, maroon, olive, yellow).
void PaintProgramIcon(QPainter& p) {
  const QColor black(0, 0, 0), white(255, 255, 255), silver(192, 192, 192), grey(128, 128, 128),
      navy(0, 0, 128), maroon(128, 0, 0), olive(128, 128, 0), yellow(255, 255, 0);

  // The page, its top right corner folded down.
  QPolygon page({QPoint(4, 2), QPoint(19, 2), QPoint(25, 8), QPoint(25, 29), QPoint(4, 29)});
  p.setPen(black);
  p.setBrush(white);
  p.drawPolygon(page);
  p.setBrush(silver);
  p.drawPolygon(QPolygon({QPoint(19, 2), QPoint(19, 8), QPoint(25, 8)}));

  // Lines of text, the last ones shorter: the tail of the page that gets replaced.
  p.setPen(Qt::NoPen);
  p.setBrush(navy);
  for (int y = 11, k = 0; y <= 25; y += 3, ++k)
    p.drawRect(7, y, k < 3 ? 15 : 8, 1);
  p.setBrush(grey);
  p.drawRect(7, 5, 9, 1);

  // The quill across the page, its nib at the lower left.
  p.setBrush(yellow);
  p.setPen(olive);
  p.drawPolygon(QPolygon({QPoint(30, 1), QPoint(24, 4), QPoint(15, 15), QPoint(13, 20),
                          QPoint(18, 17), QPoint(27, 8)}));
  p.setPen(maroon);
  p.drawLine(29, 2, 14, 19);
  p.setPen(black);
  p.drawLine(14, 19, 11, 24);
}

// Scaled without smoothing, so that each size keeps the palette.
QImage ProgramIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.scale(size / 32.0, size / 32.0);
  PaintProgramIcon(p);
  p.end();
  return image;
}

QIcon ProgramIcon() {
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(ProgramIconImage(32)));
  icon.addPixmap(QPixmap::fromImage(ProgramIconImage(16)));
  return icon;
}
