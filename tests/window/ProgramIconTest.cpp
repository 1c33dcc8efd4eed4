// The program's icon, drawn at both sizes the desktop asks for.
#include "window/ProgramIcon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <set>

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

}  // namespace
