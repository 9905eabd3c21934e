// Qt Quick Test runner for the Disk Map page: a private HOME and a model
// whose scan hands out a tree of set sizes (a 1 GB and a 500 MB file, a
// folder of 250 items, a cloud folder) instead of walking, so sizes and
// texts are exact; a text file in Documents is real, for the preview and a
// real move to the Trash. The scan reports 123,456,789 bytes and then waits
// for the test to open `gate`. Handed to the page as `mapModel`.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QLocale>
#include <QtQuickTest>

#include <condition_variable>
#include <mutex>

#include "VantoroKit/DiskMap/DiskMapModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

using Node = std::shared_ptr<DiskNode>;

Node add(const Node& parent, const std::string& name, int64_t size) {
  auto n = std::make_shared<DiskNode>(name, "", parent);
  n->size = size;
  parent->sorted.push_back(n);
  return n;
}

Node tree(const std::string& home) {
  constexpr int64_t MB = 1'000'000, GB = 1'000 * MB;
  auto root = std::make_shared<DiskNode>(DiskNode::rootName(home), home, nullptr);
  root->size = 4 * GB;
  Node docs = add(root, "Documents", 2 * GB);
  add(docs, "big.iso", GB);
  add(docs, "movie.mov", 500 * MB);
  add(docs, "notes.txt", 4096);
  Node many = add(root, "many", 260 * MB);
  for (int i = 0; i < 250; ++i) add(many, "item " + std::to_string(i), MB + i);
  Node library = add(root, "Library", 300 * MB);
  Node drive = add(add(library, "CloudStorage", 300 * MB), "Drive", 300 * MB);
  add(drive, "cloud.bin", 300 * MB);
  root->settle();
  return root;
}

}  // namespace

// Holds the scan until the test opens it.
class Gate : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    testenv::preparePageEngine(*engine, QStringLiteral(SCREENSHOT_DIR));
    auto* gate = new Gate;
    gate->setParent(engine);
    DiskMapServices s;
    s.build = [gate](const std::string& folder, std::function<void(int64_t)> progress) {
      progress(123'456'789);
      gate->wait();
      return tree(folder);
    };
    s.volumeStats = [](const std::string&) {
      return FS::VolumeStats{500'000'000'000, 100'000'000'000, 100'000'000'000};
    };
    auto* model = new DiskMapModel(std::move(s), engine);
    engine->rootContext()->setContextProperty("mapModel", model);
    engine->rootContext()->setContextProperty("gate", gate);
    engine->rootContext()->setContextProperty("home", QString::fromStdString(std::getenv("HOME")));
  }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  testenv::writeFile(home / "Documents/notes.txt", "Shopping: bread, milk\n");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "diskmap_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "DiskMapPageTestMain.moc"
