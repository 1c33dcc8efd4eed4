// qb-icon: writes the program's icon as the files of the hicolor icon theme, from the drawing
// the window uses: OUTDIR/<N>x<N>/apps/quillbrook.png at each size the theme holds, and
// OUTDIR/scalable/apps/quillbrook.svg. Run at build time; needs no display.
// Usage: qb-icon OUTDIR
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <functional>

#include "window/ProgramIcon.h"
#include "window/ProgramIconSvg.h"

namespace {

constexpr int kSizes[] = {16, 32, 48, 64, 128, 256};

bool Fail(const QString& what) {
  std::fprintf(stderr, "qb-icon: %s\n", qPrintable(what));
  return false;
}

bool WriteIn(const QDir& root, const QString& folder, const QString& name,
             const std::function<bool(QFile&)>& write) {
  if (!root.mkpath(folder))
    return Fail("cannot create " + root.filePath(folder));
  QFile file(root.filePath(folder + "/" + name));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !write(file) || !file.flush())
    return Fail("cannot write " + file.fileName() + ": " + file.errorString());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: qb-icon OUTDIR\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QDir root(QFile::decodeName(argv[1]));

  for (int size : kSizes) {
    const QString folder = QString("%1x%1/apps").arg(size);
    if (!WriteIn(root, folder, "quillbrook.png",
                 [&](QFile& f) { return ProgramIconImage(size).save(&f, "PNG"); }))
      return 1;
  }
  const QByteArray svg = ProgramIconSvg();
  if (!WriteIn(root, "scalable/apps", "quillbrook.svg",
               [&](QFile& f) { return f.write(svg) == svg.size(); }))
    return 1;
  return 0;
}
