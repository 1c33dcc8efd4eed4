// The program's icon, drawn at both sizes the window uses, at the sizes of the icon theme, and
// as SVG.
#include "window/ProgramIcon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <set>

#include "window/ProgramIconSvg.h"

namespace {

TEST(ProgramIconTest, SixteenColoursAtBothSizes) {
  for (int size : {32, 16}) {
    QImage image = ProgramIconImage(size);
    EXPECT_EQ(image.size(), QSize(size, size));
    std::set<QRgb> colours;
    int opaque = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        if (qAlpha(image.pixel(x, y)) != 0) {
          colours.insert(image.pixel(x, y));
          ++opaque;
        }
    EXPECT_LE(colours.size(), 16u) << size;
    EXPECT_GT(opaque, size * size / 3) << size;
  }
}

// The share of the pixels of `image` that have the colour of the same spot of the icon drawn at
// 256 x 256 (transparent counts as one colour). Only the edges of shapes may differ.
double SameAsLargest(const QImage& image) {
  const QImage reference = ProgramIconImage(256);
  const double scale = 256.0 / image.width();
  auto colour = [](QRgb rgb) { return qAlpha(rgb) < 128 ? QRgb(0) : (rgb | 0xFF000000u); };
  int same = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb there = reference.pixel(int((x + 0.5) * scale), int((y + 0.5) * scale));
      same += colour(image.pixel(x, y)) == colour(there);
    }
  return double(same) / (image.width() * image.height());
}

// The sizes qb-icon writes for the icon theme: the same picture in the same 16 colours.
TEST(ProgramIconTest, ThemeSizesShowTheSamePicture) {
  for (int size : {48, 64, 128, 256}) {
    const QImage image = ProgramIconImage(size);
    EXPECT_EQ(image.size(), QSize(size, size));
    std::set<QRgb> colours;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        if (qAlpha(image.pixel(x, y)) != 0)
          colours.insert(image.pixel(x, y));
    EXPECT_LE(colours.size(), 16u) << size;
    if (size < 256) {
      EXPECT_GE(SameAsLargest(image), 0.93) << size;
    }
  }
}

TEST(ProgramIconTest, SvgShowsTheSamePictureOnA32UnitViewBox) {
  QSvgRenderer svg(ProgramIconSvg());
  ASSERT_TRUE(svg.isValid());
  EXPECT_EQ(svg.viewBox(), QRect(0, 0, 32, 32));
  QImage image(256, 256, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  svg.render(&p);
  p.end();
  EXPECT_GE(SameAsLargest(image), 0.95);
}

}  // namespace
