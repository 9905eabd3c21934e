// Qt Quick Test runner for the What Grew page over the shared model, in a
// private HOME holding the snapshots of four folders, handed to the tests as
// `folders`:
//   one      one snapshot, three hours old
//   two      two days apart, the older without cloud folders: rows of every kind
//   flat     two equal snapshots
//   fixture  a real folder with a snapshot two hours old, then 15 MB added
#include <QtQml/qqmlextensionplugin.h>

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantMap>
#include <QtQuickTest>

#include <chrono>
#include <filesystem>

#include "Platform/Text/Calendar.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Growth/GrowthStore.h"
#include "VantoroKit/UI/UiSetup.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Growth/GrowthTestSupport.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

constexpr int64_t M = 1'000'000;

double now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

std::string folder(const testenv::TempHome& home, const std::string& name) {
  std::filesystem::create_directories(home / name);
  return FileIndex::realPath(home / name);
}

QVariantMap prepare(const testenv::TempHome& home) {
  using testenv::SnapshotBuilder;
  const double t = now();
  const double morning2 = double(Calendar::current().startOfDay(int64_t(t - 2 * 86'400))) + 10 * 3600;

  const std::string one = folder(home, "one");
  SnapshotBuilder(one, true, 50 * M).at(t - 3 * 3600).write();

  const std::string two = folder(home, "two");
  SnapshotBuilder(two, false, 3'000 * M)
      .at(morning2, 200'000 * M)
      .folder("grew", 20 * M)
      .folder("lots", 1'000 * M)
      .folder("shrank", 100 * M)
      .folder("gone", 30 * M)
      .small("deep", 2 * M)
      .write();
  SnapshotBuilder(two, true, 5'000 * M)
      .at(t - 2 * 3600, 197'000 * M)
      .folder("grew", 35 * M)
      .folder("lots", 2'500 * M)
      .folder("shrank", 60 * M)
      .folder("new", 12 * M)
      .folder("deep", 14 * M)
      .folder("deep/inner", 14 * M)
      .write();

  const std::string flat = folder(home, "flat");
  for (double at : {morning2, t - 3600}) SnapshotBuilder(flat, true, 80 * M).at(at, 9 * M).folder("a", 40 * M).write();

  // The older snapshot as the index saw the folder two hours ago, then 15 MB more.
  const std::string fixture = folder(home, "fixture");
  testenv::writeFile(fixture + "/base/file", std::string(1 * M, 'b'));
  FileIndex index;
  GrowthStore::record(index.tree(fixture, true, nullptr), true, true, t - 2 * 3600);
  testenv::writeFile(fixture + "/new/blob", std::string(15 * M, 'n'));

  return {{"home", QString::fromStdString(home.path())},
          {"one", QString::fromStdString(one)},
          {"two", QString::fromStdString(two)},
          {"flat", QString::fromStdString(flat)},
          {"fixture", QString::fromStdString(fixture)}};
}

}  // namespace

class Setup : public QObject {
  Q_OBJECT

 public:
  explicit Setup(QVariantMap folders) : folders_(std::move(folders)) {}

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    UiSetup::prepareEngine(*engine);
    testenv::shareScreenshotFolder(*engine, QStringLiteral(SCREENSHOT_DIR));
    engine->rootContext()->setContextProperty("folders", folders_);
  }

 private:
  QVariantMap folders_;
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup(prepare(home));
  return quick_test_main_with_setup(argc, argv, "growth_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "GrowthPageTestMain.moc"
