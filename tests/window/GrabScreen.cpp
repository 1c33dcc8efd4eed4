// Saves a picture of one X window (or the whole screen) as PNG: grab-screen OUT.png [WINDOW-ID]
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: grab-screen OUT.png [WINDOW-ID]\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  WId window = argc > 2 ? static_cast<WId>(std::strtoull(argv[2], nullptr, 0)) : 0;
  QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window);
  if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "grab-screen: could not save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
