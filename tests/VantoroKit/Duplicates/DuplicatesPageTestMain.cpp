// Qt Quick Test runner for the Duplicates page: a private HOME with two
// folders of identical files, so the page drives the real model, finder and
// Trash. "One" holds one set of three 2.5 MB copies; "Many" holds sets of
// two, three and four copies, pictures among them for the thumbnails;
// "Pairs" holds three sets of two copies.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QtQuickTest>

#include "VantoroKit/UI/UiSetup.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Duplicates/DupFixture.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

// A picture of stripes and noise, large enough to be indexed (over 100 KB as PNG).
void picture(const QString& path, QColor tint) {
  QImage image(600, 400, QImage::Format_RGB32);
  uint32_t x = 12345;
  for (int y = 0; y < image.height(); ++y) {
    for (int i = 0; i < image.width(); ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      const int n = int(x & 31);
      image.setPixel(i, y,
                     qRgb(tint.red() * (y / 70 % 2 ? 1 : 0.6) + n / 2, tint.green() + n / 3,
                          tint.blue() * (i / 100 % 2 ? 1 : 0.7)));
    }
  }
  QDir().mkpath(QFileInfo(path).path());
  image.save(path);
}

void copy(const QString& from, const QString& to) {
  QDir().mkpath(QFileInfo(to).path());
  QFile::copy(from, to);
}

}  // namespace

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) { testenv::preparePageEngine(*engine, QStringLiteral(SCREENSHOT_DIR)); }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  setenv("LC_ALL", "C", 1);
  // Oldest first: the copy in Documents is the newest, but the only one not named like a copy.
  for (const char* p : {"Downloads/Interview (1).mov", "Movies/Interview 2.mov", "Documents/Interview.mov"})
    testenv::writeFile(home / "One/" + p, dupfixture::content(2'500'000, 1));
  const QString many = QString::fromStdString(home / "Many");
  picture(many + "/Pictures/Beach.png", QColor(40, 120, 200));
  copy(many + "/Pictures/Beach.png", many + "/Downloads/Beach (1).png");
  picture(many + "/Pictures/Forest.png", QColor(30, 160, 60));
  for (const char* d : {"Desktop", "Downloads", "Backup/Old"})
    copy(many + "/Pictures/Forest.png", many + "/" + d + "/Forest.png");
  for (const char* d : {"Documents", "Downloads", "Documents/Archive"})
    testenv::writeFile(many.toStdString() + "/" + d + "/Quarterly Report.pdf", dupfixture::content(1'800'000, 2));
  for (int n = 0; n < 3; ++n)
    for (const char* d : {"a", "b"})
      testenv::writeFile(home / "Pairs/" + d + "/file" + std::to_string(n), dupfixture::content(1'100'000 + n, 3 + n));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "dup_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "DuplicatesPageTestMain.moc"
