// Qt Quick Test runner for the cleaning-history page and window: a private
// HOME whose files tests move to its Trash through the real Trash road, which
// records them in the process's history, and a fixed English locale.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QLocale>
#include <QQmlEngine>
#include <QtQuickTest>

#include <filesystem>
#include <string>
#include <vector>

#include "VantoroKit/Core/Trash.h"
#include "VantoroKit/UI/UiSetup.h"
#include "tests/TestEnv.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

// What the tests do to the home folder (QML type `HomeFixture`).
class HomeFixture : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Makes `count` files "Library/Caches/<folder>/<folder>-<n>.log" of n + 1
  // blocks of 4096 bytes and moves them to the Trash in one clean (one
  // session). Returns the bytes freed, or -1 when an item did not move.
  Q_INVOKABLE double clean(const QString& folder, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      std::string name = folder.toStdString();
      std::string path = home() + "/Library/Caches/" + name + "/" + name + "-" + std::to_string(i) + ".log";
      testenv::writeFile(path, std::string(size_t(4096 * (i + 1)), 'x'));
      paths.push_back(path);
    }
    auto result = FS::trash(paths, {});
    History::shared().flush();
    return result.failed.empty() ? double(result.freed) : -1;
  }
  Q_INVOKABLE bool exists(const QString& rel) const {
    return std::filesystem::exists(home() + "/" + rel.toStdString());
  }

 private:
  static std::string home() { return std::getenv("HOME"); }
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    UiSetup::prepareEngine(*engine);
    qmlRegisterType<HomeFixture>("VantoroTest", 1, 0, "HomeFixture");
  }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "history_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "HistoryPageTestMain.moc"
