/*
 * Draws the program's icon into an SVG document held in memory.
 */
#include "window/ProgramIconSvg.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>

#include "window/ProgramIcon.h"

QByteArray ProgramIconSvg() {
  QBuffer buffer;
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(QSize(32, 32));
  svg.setViewBox(QRect(0, 0, 32, 32));
  svg.setTitle("Quillbrook");
  svg.setDescription("A page with a quill");
  QPainter p(&svg);
  PaintProgramIcon(p);
  // The generator finishes the document when painting ends, so the buffer is read afterwards.
  p.end();
  return buffer.data();
}
