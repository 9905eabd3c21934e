// The Startup page drawn with many rows, for bench/startup_scan.sh: a real
// window (offscreen) showing StartupView over a model whose scan hands out
// N jobs and M login items (a third of the programs present, a third gone, a
// third bare commands; some new, some with doubtful signatures). Prints the
// main-thread time of making the rows alone (existence checks, tags, detail
// lines), and of a whole draw from the model's publication to the frame on
// screen: the first one, one after every row changed (a reload) and one
// after the filter changed; each the median of R runs, as wall time and as
// the main thread's processor time (what a busy machine does not inflate).
//
// usage: vantoro-startup-page FOLDER [JOBS] [LOGINS] [RUNS]
//   FOLDER is where the present programs are made (it must exist).
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VantoroKit/Startup/BackgroundModel.h"
#include "VantoroKit/Startup/StartupRows.h"
#include "VantoroKit/UI/UiSetup.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

BackgroundItems::Scan world(const std::string& folder, int jobs, int logins, int generation) {
  using Scope = BackgroundItem::Scope;
  BackgroundItems::Scan s;
  const auto now = std::chrono::system_clock::now();
  for (int i = 0; i < jobs; ++i) {
    BackgroundItem j;
    j.label = "org.example.job" + std::to_string(i);
    j.plist = folder + "/plists/" + j.label + ".plist";
    j.scope = i % 3 == 0 ? Scope::user : i % 3 == 1 ? Scope::allUsers : Scope::system;
    if (i % 3 == 0)
      j.program = folder + "/bin/job" + std::to_string(i);  // present
    else if (i % 3 == 1)
      j.program = "/Applications/Gone " + std::to_string(i) + ".app/Contents/MacOS/x";  // gone
    else
      j.program = "job" + std::to_string(i);  // bare
    j.added = now - std::chrono::hours(24 * (i % 20));
    if (i % 7 == 0) j.signature = Signature{Signature::Kind::adhoc, std::nullopt, false};
    j.enabled = (i + generation) % 5 != 0;  // every reload changes rows
    j.running = i % 4 == 0;
    s.items.push_back(std::move(j));
  }
  for (int i = 0; i < logins; ++i) {
    LoginItem l;
    l.id = "16.org.example.login" + std::to_string(i);
    l.name = "Login " + std::to_string(i);
    l.kind = i % 4 == 0 ? LoginItem::Kind::app : LoginItem::Kind::inside;
    l.url = folder + (i % 2 ? "/apps/Login " + std::to_string(i) + ".app" : "/gone/Login.app");
    l.enabled = (i + generation) % 3 != 0;
    s.login.push_back(std::move(l));
  }
  s.loginKnown = true;
  return s;
}

double threadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vantoro-startup-page FOLDER [JOBS] [LOGINS] [RUNS]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int jobs = argc > 2 ? std::atoi(argv[2]) : 500;
  const int logins = argc > 3 ? std::atoi(argv[3]) : 100;
  const int runs = argc > 4 ? std::atoi(argv[4]) : 21;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  UiSetup::prepareApplication();

  int generation = 0;
  BackgroundServices services = BackgroundServices::standard();
  services.adminApproved = [] { return false; };
  services.scan = [&](const std::optional<std::vector<BTMRecord>>&) { return world(folder, jobs, logins, generation); };
  BackgroundModel model(services, nullptr);

  // Timed from the model's publication (this connection runs before the page's) to the frame.
  QElapsedTimer clock;
  double cpuStart = 0, cpu = 0;
  auto start = [&] {
    clock.start();
    cpuStart = threadMs();
  };
  QObject::connect(&model, &BackgroundModel::listsChanged, start);

  QQmlApplicationEngine engine;
  UiSetup::prepareEngine(engine);
  engine.rootContext()->setContextProperty("benchModel", &model);
  engine.loadData(R"(
    import QtQuick
    import QtQuick.Window
    import Vantoro
    Window {
        width: 1000; height: 800; visible: true
        property alias page: page
        StartupView { id: page; anchors.fill: parent; m: benchModel }
    })");
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  QObject* page = window->property("page").value<QObject*>();

  double frame = -1;
  QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
    if (clock.isValid()) {
      frame = clock.nsecsElapsed() / 1e6;
      cpu = threadMs() - cpuStart;
      clock.invalidate();
    }
  });
  // The time of the frame that followed the last start of the clock.
  auto waitFrame = [&] {
    while (clock.isValid()) app.processEvents(QEventLoop::AllEvents, 5);
    return frame;
  };
  auto reload = [&] {
    ++generation;
    model.load();
    while (model.loading()) app.processEvents(QEventLoop::AllEvents, 5);
  };

  // The page loads by itself when it comes on screen: the first draw (also of an empty list).
  while (!clock.isValid() && frame < 0) app.processEvents(QEventLoop::AllEvents, 5);
  const double first = waitFrame(), firstCpu = cpu;

  std::vector<double> make, reloads, filters, reloadsCpu, filtersCpu;
  for (int r = 0; r < runs; ++r) {
    QElapsedTimer t;
    t.start();
    auto rows = StartupRows::make(model, false);
    make.push_back(t.nsecsElapsed() / 1e6);
    if (rows.size() != static_cast<size_t>(jobs + logins)) return 1;

    reload();
    reloads.push_back(waitFrame());
    reloadsCpu.push_back(cpu);

    start();
    page->setProperty("worthOnly", !page->property("worthOnly").toBool());
    window->requestUpdate();  // a filter that shows the same rows draws nothing new
    filters.push_back(waitFrame());
    filtersCpu.push_back(cpu);
  }
  std::printf("rows %d jobs + %d login items\n", jobs, logins);
  std::printf("make rows (main thread, no drawing): %.2f ms\n", median(make));
  std::printf("first draw: %.2f ms (processor %.2f ms)\n", first, firstCpu);
  std::printf("draw after a reload: %.2f ms (processor %.2f ms; median of %d)\n", median(reloads), median(reloadsCpu),
              runs);
  std::printf("draw after the filter changed: %.2f ms (processor %.2f ms; median of %d)\n", median(filters),
              median(filtersCpu), runs);
  return 0;
}
