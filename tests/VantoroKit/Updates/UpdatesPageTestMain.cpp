// Qt Quick Test runner for the App Updates page: a private home with apps of
// every kind, their feeds, store lookups and downloads on the HTTPS test
// server and Homebrew as a stand-in, so the page drives the real model,
// checker and installer. A second model has checked and found nothing.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <cstdio>

#include "VantoroKit/UI/UiSetup.h"
#include "VantoroKit/Updates/UpdatesModel.h"
#include "tests/VantoroKit/PageTestSupport.h"
#include "tests/VantoroKit/Updates/UpdatesWorld.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

class Setup : public QObject {
  Q_OBJECT

 public:
  Setup(UpdatesModel* full, UpdatesModel* empty) : full_(full), empty_(empty) {}

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    UiSetup::prepareEngine(*engine);
    testenv::shareScreenshotFolder(*engine, QStringLiteral(SCREENSHOT_DIR));
    engine->rootContext()->setContextProperty("updatesModel", full_);
    engine->rootContext()->setContextProperty("emptyModel", empty_);
  }

 private:
  UpdatesModel* full_;
  UpdatesModel* empty_;
};

int main(int argc, char** argv) {
  setenv("LC_ALL", "C", 1);
  updatesworld::World w;
  if (!w.ready()) {
    std::printf("SKIP: %s\n", w.whyNot().c_str());
    return 0;
  }
  w.editorWithFeed();
  // Sketch shows no version; its download never answers, so its install fails.
  w.feed("feeds/sketch.xml", "3.0", w.server.url("stall"), 1000, w.signer.sign("x"), false);
  w.feedApp("Sketch", "org.example.sketch", "", "feeds/sketch.xml");
  w.storeApp("Store A", "org.example.storea", "101");
  w.feedApp("Gone", "org.example.gone", "1.0", "status/404");
  w.feed("feeds/current.xml", "1.0", w.server.url("Current.zip"), 10, w.signer.sign("x"), false);
  w.feedApp("Current", "org.example.current", "1.0", "feeds/current.xml");
  w.plainApp("Plain", "org.example.plain");
  w.casks({"brewed"});

  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  UpdatesModel full(w.services(), nullptr);
  UpdatesServices nothing = w.services();
  nothing.apps = [] { return std::vector<AppBundle>{}; };
  nothing.check = [](const std::vector<AppBundle>&) { return UpdateChecker::Result{}; };
  UpdatesModel empty(nothing, nullptr);
  Setup setup(&full, &empty);
  return quick_test_main_with_setup(argc, argv, "updates_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "UpdatesPageTestMain.moc"
