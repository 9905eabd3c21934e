// Qt Quick Test runner for the Organize page: a private HOME with five loose
// files in Downloads and on the Desktop, and a model whose clock runs two
// days ahead (a test cannot set creation times), handed to the page as
// `organizeModel`.
#include <QtQml/qqmlextensionplugin.h>

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include "Platform/Files/Files.h"
#include "VantoroKit/Organizer/OrganizeModel.h"
#include "VantoroKit/UI/UiSetup.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    UiSetup::prepareEngine(*engine);
    testenv::shareScreenshotFolder(*engine, QStringLiteral(SCREENSHOT_DIR));
    auto* model = new OrganizeModel([] { return std::chrono::system_clock::now() + std::chrono::hours(48); }, engine);
    engine->rootContext()->setContextProperty("organizeModel", model);
    const std::string home = std::getenv("HOME");
    engine->rootContext()->setContextProperty("home", QString::fromStdString(home));
    // Planning needs creation times, which some file systems do not keep.
    auto id = Files::identity(home + "/Desktop/a.png");
    engine->rootContext()->setContextProperty("keepsCreationTimes", id && id->birth);
  }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  for (const char* name : {"Downloads/Screenshot 2024-05-01 at 10.00.00.png", "Downloads/setup.dmg",
                           "Downloads/photo.jpg", "Downloads/song.mp3", "Desktop/a.png"})
    testenv::writeFile(home / name, name);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "organize_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "OrganizePageTestMain.moc"
