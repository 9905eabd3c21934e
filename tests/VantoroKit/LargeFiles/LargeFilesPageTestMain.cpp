// Qt Quick Test runner for the Large & Old Files page: a private HOME with a
// few files untouched for three years, the real model, Trash and mover, and
// a finder that lists those files at the sizes of big ones (the real finder
// is tested on its own) and can be held to show the search under way.
#include <QtQml/qqmlextensionplugin.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <QApplication>
#include <QLocale>
#include <QtQuickTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/LargeFiles/LargeFilesModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/HelperService.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

class TestLargeFilesModel : public LargeFilesModel {
  Q_OBJECT
  Q_PROPERTY(bool hold READ held WRITE setHold)

 public:
  explicit TestLargeFilesModel(QObject* parent = nullptr) : LargeFilesModel(find, parent) {}
  bool held() const { return hold; }
  void setHold(bool on) { hold = on; }

 private:
  static inline std::atomic<bool> hold{false};
  static std::vector<FileItem> find(const std::string& root, int64_t min) {
    while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<FileItem> out;
    for (const auto& [rel, size] : std::vector<std::pair<std::string, int64_t>>{{"/Projects/disk.img", 3200000000},
                                                                                {"/Downloads/setup.iso", 700000000},
                                                                                {"/Movies/film.mkv", 1500000000}}) {
      FileItem f;
      f.url = root + rel;
      f.size = size;
      if (f.size >= min) out.push_back(f);
    }
    return out;
  }
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    testenv::preparePageEngine(*engine, QStringLiteral(SCREENSHOT_DIR));
    qmlRegisterType<TestLargeFilesModel>("VantoroTest", 1, 0, "TestLargeFilesModel");
  }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  setenv("LC_ALL", "C", 1);
  const auto threeYears = std::chrono::system_clock::now() - std::chrono::hours(24 * 365 * 3);
  const timespec old = {std::chrono::system_clock::to_time_t(threeYears), 0};
  for (const char* rel : {"Projects/disk.img", "Downloads/setup.iso", "Movies/film.mkv"}) {
    testenv::writeFile(home / rel, std::string(4096, 'x'));
    const timespec times[2] = {old, old};
    ::utimensat(AT_FDCWD, (home / rel).c_str(), times, 0);
  }
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Admin::configureForTesting({std::make_shared<testenv::HelperService>(), [] {}, home.path() + "/helper.sock"});
  Admin::refresh();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "large_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "LargeFilesPageTestMain.moc"
