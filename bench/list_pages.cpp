// Long lists drawn by their pages, for bench/list_pages.sh: real windows
// (offscreen) showing the Duplicates page with SETS sets of three copies, the
// Large & Old Files page with FILES files, the cleaning history with ITEMS
// items recorded (sessions of 100; the store keeps the newest 20,000) and
// System Junk with JUNK items in 10 open categories.
// Prints, each the median of R runs, the wall time from a model's
// publication to the frame on screen: the first frame of the whole list, and
// the frame after one tick and after one removal (a set of copies, a file).
// The history page makes its own model, which reads the store when made: its
// figure runs from the page's creation, an upper bound of the same thing.
// Everything lives under a temporary HOME; no file is read or written outside it.
//
// usage: vantoro-list-pages [SETS] [FILES] [ITEMS] [RUNS] [JUNK]
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "VantoroKit/Components/FileGroups.h"
#include "VantoroKit/Components/FileItemList.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/Duplicates/DuplicatesModel.h"
#include "VantoroKit/Junk/JunkModel.h"
#include "VantoroKit/LargeFiles/LargeFilesModel.h"
#include "VantoroKit/UI/UiSetup.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

FileItem file(const std::string& url, int64_t size, bool ticked) {
  FileItem f;
  f.url = url;
  f.size = size;
  f.selected = ticked;
  return f;
}

// One page in a window of its own, and the wall time from a start to the next frame.
class Stage {
 public:
  // `body`: the window's content, with a property or item "page".
  Stage(QApplication& app, QObject* model, const QByteArray& body) : app_(app) {
    UiSetup::prepareEngine(engine_);
    engine_.rootContext()->setContextProperty("benchModel", model);
    engine_.loadData(
        "import QtQuick\nimport QtQuick.Window\nimport Vantoro\n"
        "Window {\n width: 1000; height: 800; visible: true\n" +
        body + "\n}\n");
    window_ = qobject_cast<QQuickWindow*>(engine_.rootObjects().value(0));
    if (!window_) return;
    QObject::connect(window_, &QQuickWindow::frameSwapped, [this] {
      if (!clock_.isValid()) return;
      frame_ = clock_.nsecsElapsed() / 1e6;
      clock_.invalidate();
    });
    settle();
  }
  bool ok() const { return window_ != nullptr; }
  QQuickWindow* window() const { return window_; }
  QObject* page() const { return window_->property("page").value<QObject*>(); }
  // Starts the clock, runs `change` and waits for the frame that shows it.
  double time(const std::function<void()>& change) {
    clock_.start();
    change();
    QElapsedTimer limit;
    limit.start();
    while (clock_.isValid() && limit.elapsed() < 10000) app_.processEvents(QEventLoop::AllEvents, 1);
    if (clock_.isValid()) {
      clock_.invalidate();
      return -1;  // nothing was drawn
    }
    return frame_;
  }
  // Lets pending frames and thumbnails pass.
  void settle() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200) app_.processEvents(QEventLoop::AllEvents, 5);
  }

 private:
  QApplication& app_;
  QQmlApplicationEngine engine_;
  QQuickWindow* window_ = nullptr;
  QElapsedTimer clock_;
  double frame_ = -1;
};

void print(const char* what, const std::vector<double>& ms, double goal) {
  const double m = median(ms);
  std::printf("  %-44s %8.2f ms  (goal %g ms: %s)\n", what, m, goal, m >= 0 && m <= goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const int sets = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int files = argc > 2 ? std::atoi(argv[2]) : 50000;
  const int items = argc > 3 ? std::atoi(argv[3]) : 100000;
  const int runs = argc > 4 ? std::atoi(argv[4]) : 11;
  const int junk = argc > 5 ? std::atoi(argv[5]) : 30000;
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    qputenv(v, (home.path() + "/" + v).toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  const std::string root = "/nonexistent/bench";  // no file is looked at: thumbnails fail fast

  std::printf("Duplicates: %d sets, %d copies (%d rows with the headers)\n", sets, sets * 3, sets * 4);
  {
    DuplicatesModel model;
    Stage stage(app, &model,
                "property alias page: page\nDuplicatesView { id: page; anchors.fill: parent; m: benchModel }");
    if (!stage.ok()) return 1;
    auto* groups = static_cast<FileGroups<DupGroup>*>(model.rows());
    auto make = [&] {
      std::vector<DupGroup> out(static_cast<size_t>(sets));
      for (int s = 0; s < sets; ++s) {
        out[size_t(s)].size = 2'000'000 + s;
        for (int c = 0; c < 3; ++c)
          out[size_t(s)].files.push_back(
              file(root + "/d" + std::to_string(c) + "/set" + std::to_string(s), 2'000'000 + s, c > 0));
      }
      return out;
    };
    std::vector<double> first, tick, remove;
    for (int r = 0; r < runs; ++r) {
      std::vector<DupGroup> all = make();
      first.push_back(stage.time([&] { groups->set(std::move(all)); }));
      stage.settle();
    }
    for (int r = 0; r < runs; ++r) {
      const QModelIndex copy = groups->index(2);  // the first set's second copy, on screen
      tick.push_back(stage.time([&] {
        groups->setData(copy, !copy.data(int(GroupRows::Role::selected)).toBool(), int(GroupRows::Role::selected));
      }));
      const DupGroup& second = groups->all()[1];
      const std::set<std::string> gone{second.files[1].url, second.files[2].url};
      remove.push_back(stage.time([&] { model.prune(gone); }));
    }
    print("first frame of the whole list", first, 100);
    print("frame after ticking one copy", tick, 16);
    print("frame after removing one set", remove, 16);
  }

  std::printf("Large & Old Files: %d files\n", files);
  {
    LargeFilesModel model([](const std::string&, int64_t) { return std::vector<FileItem>(); }, nullptr);
    Stage stage(app, &model,
                "property alias page: page\nLargeFilesView { id: page; anchors.fill: parent; m: benchModel }");
    if (!stage.ok()) return 1;
    auto* list = static_cast<FileItemList*>(model.itemsObject());
    std::vector<double> first, tick, remove;
    for (int r = 0; r < runs; ++r) {
      std::vector<FileItem> all;
      all.reserve(size_t(files));
      for (int i = 0; i < files; ++i)
        all.push_back(file(root + "/large/f" + std::to_string(i), int64_t(files - i) * 1'000'000, false));
      FileItemList found;
      found.set(std::move(all));
      first.push_back(stage.time([&] { model.showVeryLarge(&found); }));
      stage.settle();
    }
    for (int r = 0; r < runs; ++r) {
      const QModelIndex row = list->index(0);
      tick.push_back(stage.time([&] {
        list->setData(row, !row.data(int(FileItemList::Role::selected)).toBool(), int(FileItemList::Role::selected));
      }));
      const std::set<std::string> gone{list->items()[1].url};
      remove.push_back(stage.time([&] { model.prune(gone); }));
    }
    print("first frame of the whole list", first, 100);
    print("frame after ticking one file", tick, 16);
    print("frame after removing one file", remove, 16);
  }

  std::printf("System Junk: %d items in 10 open categories\n", junk);
  {
    JunkModel model(JunkServices{}, nullptr);
    Stage stage(app, &model, "property alias page: page\nJunkView { id: page; anchors.fill: parent; m: benchModel }");
    if (!stage.ok()) return 1;
    JunkRows* rows = model.rows();
    for (int c = 0; c < 10; ++c) rows->setOpen(QString("Kind %1").arg(c), true);
    auto make = [&] {
      std::vector<JunkCategory> out(10);
      for (int c = 0; c < 10; ++c) {
        out[size_t(c)].name = "Kind " + std::to_string(c);
        out[size_t(c)].enabled = true;
        for (int i = c; i < junk; i += 10)
          out[size_t(c)].items.push_back(
              file(root + "/junk/c" + std::to_string(c) + "/f" + std::to_string(i), 4096, true));
      }
      return out;
    };
    std::vector<double> first, tick, remove;
    for (int r = 0; r < runs; ++r) {
      std::vector<JunkCategory> all = make();
      first.push_back(stage.time([&] { rows->set(std::move(all)); }));
      stage.settle();
    }
    for (int r = 0; r < runs; ++r) {
      const QModelIndex item = rows->index(1);  // the first category's first item, on screen
      tick.push_back(stage.time([&] {
        rows->setData(item, !item.data(int(GroupRows::Role::selected)).toBool(), int(GroupRows::Role::selected));
      }));
      const std::set<std::string> gone{model.cats()[0].items[1].url};
      remove.push_back(stage.time([&] { model.prune(gone); }));
    }
    print("first frame of the whole list", first, 100);
    print("frame after ticking one item", tick, 16);
    print("frame after removing one item", remove, 16);
  }

  std::printf("Cleaning history: %d items recorded in sessions of 100\n", items);
  {
    // Only what the store keeps is recorded: older sessions would be dropped at once.
    const int kept = std::min(items, 20000);
    const auto now = std::chrono::system_clock::now();
    for (int s = (items - kept) / 100; s * 100 < items; ++s) {
      std::vector<History::Move> moves;
      for (int i = 0; i < 100 && s * 100 + i < items; ++i)
        moves.push_back({root + "/history/s" + std::to_string(s) + "/f" + std::to_string(i), {}, 1000 + i});
      History::shared().record(moves, now - std::chrono::minutes(items / 100 - s));
    }
    Stage stage(app, nullptr, R"(
      property Item page: loader.item
      Loader { id: loader; anchors.fill: parent; active: false; sourceComponent: Component { HistoryView {} } }
    )");
    if (!stage.ok()) return 1;
    QObject* loader = nullptr;
    for (QObject* o : stage.window()->contentItem()->childItems())
      if (o->inherits("QQuickLoader")) loader = o;
    if (!loader) return 1;
    std::vector<double> first;
    int rows = 0;
    for (int r = 0; r < runs; ++r) {
      first.push_back(stage.time([&] { loader->setProperty("active", true); }));
      rows = stage.page()->property("m").value<QAbstractItemModel*>()->rowCount();
      loader->setProperty("active", false);
      stage.settle();
    }
    std::printf("  (the store keeps %d items: %d rows, sessions shortened to 8 items)\n", kept, rows);
    print("first frame of the whole list, page made", first, 100);
  }
  return 0;
}
