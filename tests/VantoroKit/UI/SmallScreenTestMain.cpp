// Qt Quick Test runner for the app on a small screen: the offscreen platform
// with one screen of 1024 x 700 (a configuration file of its own), a private
// Linux home with something for every page to show, and `TestScreen`, which
// opens the main window as the app does and says where its frame lies.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QLocale>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QtQuickTest>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/UI/Scenes.h"
#include "VantoroKit/UI/UiSetup.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/HelperService.h"
#include "tests/VantoroKit/Junk/JunkHome.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

class TestScreen : public QObject {
  Q_OBJECT

 public:
  // The main window as the app opens it (Scenes), made anew after each close.
  Q_INVOKABLE QObject* openMain() { return main_ = Scenes::open(*qmlEngine(this), QStringLiteral("main")); }
  // The main window last opened no longer exists (closed, it is deleted).
  Q_INVOKABLE bool mainGone() const { return !main_; }
  // Whether the window, frame included, lies within its screen's available area.
  Q_INVOKABLE bool fits(QObject* window) const {
    auto* w = qobject_cast<QWindow*>(window);
    return w && w->screen() && w->screen()->availableGeometry().contains(w->frameGeometry());
  }
  Q_INVOKABLE QRect available(QObject* window) const {
    auto* w = qobject_cast<QWindow*>(window);
    return w && w->screen() ? w->screen()->availableGeometry() : QRect();
  }

 private:
  QPointer<QQuickWindow> main_;
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    testenv::preparePageEngine(*engine, QStringLiteral(SCREENSHOT_DIR));
    qmlRegisterSingletonType<TestScreen>("VantoroTest", 1, 0, "TestScreen",
                                         [](QQmlEngine*, QJSEngine*) { return new TestScreen; });
  }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  setenv("LC_ALL", "C", 1);
  junkhome::buildLinux(home.path());
  // Two copies of one file, so Duplicates has a set to show.
  junkhome::blocks(home.path() + "/Documents/report.pdf", 600);
  std::filesystem::copy_file(home.path() + "/Documents/report.pdf", home.path() + "/Documents/report copy.pdf");
  // One screen of 1024 x 700, as a small laptop's.
  const std::string config = home.path() + "/screen.json";
  testenv::writeFile(config, R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1024, "height": 700,)"
                             R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
  // Only stand-ins on PATH (a pkexec that refuses, a systemctl that knows no
  // unit): the machine's own tools are never reached.
  for (const auto& [tool, body] :
       {std::pair{"pkexec", "#!/bin/sh\nexit 126\n"}, {"systemctl", "#!/bin/sh\nexit 0\n"}}) {
    testenv::writeFile(home.path() + "/bin/" + tool, body);
    std::filesystem::permissions(home.path() + "/bin/" + tool, std::filesystem::perms::owner_all);
  }
  setenv("PATH", (home.path() + "/bin").c_str(), 1);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  testenv::NoHelper noHelper;
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "small_screen_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "SmallScreenTestMain.moc"
