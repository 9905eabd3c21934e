// Qt Quick Test runner for the Similar Photos page: a private HOME whose
// Pictures folder holds groups of two, three and four copies of made-up
// pictures (JPEG, PNG, TIFF) and one picture like no other; "Pair" holds one
// group of two; "notes.jpg" is text, for the tile of a file that is no picture;
// "Mixed" holds a pair, a text file named as a photo and a flat picture
// declaring more pixels than its size carries.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QLocale>
#include <QtQuickTest>

#include "VantoroKit/UI/UiSetup.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/PageTestSupport.h"
#include "tests/VantoroKit/SimilarPhotos/SimilarFixture.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

using similarfixture::Kind;
using similarfixture::photo;

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) { testenv::preparePageEngine(*engine, QStringLiteral(SCREENSHOT_DIR)); }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  setenv("LC_ALL", "C", 1);
  const std::string pictures = home / "Pictures";
  bool ok = photo(pictures + "/Beach.jpg", 21, Kind::jpeg) && photo(pictures + "/Beach small.jpg", 21, Kind::half) &&
            photo(pictures + "/Garden.png", 22, Kind::png) && photo(pictures + "/Garden.jpg", 22, Kind::jpeg) &&
            photo(pictures + "/Garden small.jpg", 22, Kind::half) && photo(pictures + "/Harbour.tif", 23, Kind::tiff) &&
            photo(pictures + "/Harbour.png", 23, Kind::png) && photo(pictures + "/Harbour.jpg", 23, Kind::jpeg) &&
            photo(pictures + "/Harbour web.jpg", 23, Kind::rough) &&
            photo(pictures + "/Portrait.jpg", 24, Kind::jpeg) && photo(home / "Pair/Sunset.png", 25, Kind::png) &&
            photo(home / "Pair/Sunset.jpg", 25, Kind::rough);
  if (!ok) return 1;
  testenv::writeFile(home / "notes.jpg", "not a picture");
  ok = photo(home / "Mixed/Dunes.png", 26, Kind::png) && photo(home / "Mixed/Dunes.jpg", 26, Kind::rough) &&
       imagewriters::writeFlatPng(home / "Mixed/Flat.png", 5000, 4000, false, false);
  if (!ok) return 1;
  testenv::writeFile(home / "Mixed/Notes.jpg", std::string(30'000, 'x'));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "similar_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "SimilarPageTestMain.moc"
