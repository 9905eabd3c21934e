#include "Vantoro/AppDelegate.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <QCloseEvent>
#include <QWindow>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Files/Paths.h"
#include "Platform/Services/Settings.h"
#include "Vantoro/VantoroApp.h"
#include "VantoroKit/Components/Defaults.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/Core/Trash.h"
#include "VantoroKit/MenuBar/MenuBarExtra.h"
#include "VantoroKit/Monitor/SystemMonitor.h"
#include "VantoroKit/UI/UiSetup.h"
#include "tests/GuiApp.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/MenuBar/FakeMonitor.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

using testenv::waitUntil;
using Policy = AppDelegate::Policy;

// A delegate whose outside reach is recorded: the start-up calls in order,
// the tray host's presence as the test sets it, and the exit it asks for.
struct Harness {
  std::vector<std::string> calls;
  bool tray = true;
  std::optional<int> exitCode;
  AppDelegate delegate;

  Harness()
      : delegate(AppDelegate::Services{
            [this] {
              calls.push_back("monitor");
              return nullptr;
            },
            [this] { calls.push_back("agent"); },
            [this] { calls.push_back("growth"); },
            [this] { return tray; },
            [this](int code) { exitCode = code; },
        }) {}
};

// A window as the app's scenes make them: titled, or the frameless panel.
std::unique_ptr<QWindow> window(const std::string& name, bool frameless = false) {
  auto w = std::make_unique<QWindow>();
  w->setObjectName(QString::fromStdString(name));
  w->setTitle(QString::fromStdString(name));
  if (frameless) w->setFlags(Qt::Tool | Qt::FramelessWindowHint);
  w->resize(200, 100);
  w->show();
  return w;
}

// Until the calls queued so far have run (the check a closing window queues
// among them): one queued after them runs after them.
void afterQueuedCalls() {
  bool reached = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { reached = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(waitUntil([&] { return reached; }));
}

TEST(AppDelegate, StartUpInOrderAndTheMonitorOnlyWithTheExtra) {
  testenv::guiApp();
  testenv::TempHome home;
  {
    Harness h;  // "showInMenuBar" absent
    h.delegate.applicationDidFinishLaunching();
    EXPECT_EQ(h.calls, (std::vector<std::string>{"agent", "growth"}));
  }
  for (const SettingsValue& off : {SettingsValue{false}, SettingsValue{std::string("YES")}}) {
    Settings::standard().set("showInMenuBar", off);
    Harness h;
    h.delegate.applicationDidFinishLaunching();
    EXPECT_EQ(h.calls, (std::vector<std::string>{"agent", "growth"}));
  }
  Settings::standard().set("showInMenuBar", true);
  Harness h;
  h.delegate.applicationDidFinishLaunching();
  EXPECT_EQ(h.calls, (std::vector<std::string>{"monitor", "agent", "growth"}));
}

// The busy alarm counts the monitor's every tick: with it on, the delegate
// starts the monitor at launch, tray item or not, and tells it each change of
// the setting, so it ticks for the life of the app while the alarm is on.
TEST(AppDelegate, TheBusyAlarmKeepsTheMonitorTicking) {
  testenv::guiApp();
  testenv::TempHome home;
  testenv::FakeReadings machine;
  auto sources = machine.sources();
  sources.warnBusyCPU = [] { return Settings::standard().getBool("warnBusyCPU"); };
  Defaults settings;
  settings.setBool("warnBusyCPU", true);  // "showInMenuBar" absent
  std::unique_ptr<SystemMonitor> monitor;
  int asked = 0;
  AppDelegate delegate(AppDelegate::Services{
      [&] {
        ++asked;
        if (!monitor) monitor = std::make_unique<SystemMonitor>(sources);
        return monitor.get();
      },
      [] {},
      [] {},
      [] { return true; },
      [](int) {},
  });
  delegate.applicationDidFinishLaunching();
  ASSERT_GE(asked, 1) << "the monitor starts at launch";
  EXPECT_TRUE(monitor->samplingLive());
  settings.setBool("warnBusyCPU", false);
  EXPECT_FALSE(monitor->sampling());
  settings.setBool("warnBusyCPU", true);
  EXPECT_TRUE(monitor->samplingLive());
}

TEST(AppDelegate, LastWindowRule) {
  testenv::guiApp();
  struct Case {
    const char* what;
    bool extra, tray;
    std::vector<std::string> open;  // "panel" is the frameless tray panel
    std::string closing;
    bool quits;
    Policy policy;
  } cases[] = {
      {"extra off: closing main quits", false, true, {"main"}, "main", true, Policy::regular},
      {"extra on: closing main leaves the tray", true, true, {"main"}, "main", false, Policy::accessory},
      {"settings closed with main open changes nothing",
       true,
       true,
       {"main", "settings"},
       "settings",
       false,
       Policy::regular},
      {"extra off, history still open", false, true, {"main", "history"}, "main", false, Policy::regular},
      {"history closing last leaves tray-only", true, true, {"history"}, "history", false, Policy::accessory},
      {"the open panel is no titled window", true, true, {"main", "panel"}, "main", false, Policy::accessory},
      {"extra on without a tray host quits", true, false, {"main"}, "main", true, Policy::regular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testenv::TempHome home;
    if (c.extra) Settings::standard().set("showInMenuBar", true);
    Harness h;
    h.tray = c.tray;
    h.delegate.applicationDidFinishLaunching();
    std::vector<std::unique_ptr<QWindow>> windows;
    QWindow* closing = nullptr;
    for (const auto& name : c.open) {
      windows.push_back(window(name, name == "panel"));
      if (name == c.closing) closing = windows.back().get();
    }
    ASSERT_NE(closing, nullptr);
    closing->close();
    afterQueuedCalls();
    EXPECT_EQ(h.exitCode.has_value(), c.quits);
    EXPECT_EQ(h.delegate.activationPolicy(), c.policy);
  }
}

TEST(AppDelegate, AWindowThatRefusesToCloseKeepsTheAppRunning) {
  testenv::guiApp();
  testenv::TempHome home;
  Harness h;
  h.delegate.applicationDidFinishLaunching();
  struct Stubborn : QWindow {
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
  } main;
  main.setTitle("main");
  main.show();
  main.close();
  afterQueuedCalls();
  EXPECT_TRUE(main.isVisible());
  EXPECT_FALSE(h.exitCode);
}

TEST(AppDelegate, ReopenOpensMainOnlyWithoutAVisibleWindow) {
  testenv::guiApp();
  testenv::TempHome home;
  Settings::standard().set("showInMenuBar", true);
  Harness h;
  h.delegate.applicationDidFinishLaunching();
  // Before any hook was shown the system's handling stays.
  AppDelegate::openMain() = nullptr;
  EXPECT_TRUE(h.delegate.applicationShouldHandleReopen(false));

  std::unique_ptr<QWindow> main = window("main");
  int opened = 0;
  AppDelegate::openMain() = [&] {
    ++opened;
    main->show();
  };
  main->close();
  afterQueuedCalls();
  ASSERT_EQ(h.delegate.activationPolicy(), Policy::accessory);
  h.delegate.reopen();  // a second launch: no window on screen
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(h.delegate.activationPolicy(), Policy::regular);
  h.delegate.reopen();  // the window is there: it only comes forward
  EXPECT_EQ(opened, 1);
  // A minimised window comes back too, not only forward (it used to stay minimised).
  main->setWindowStates(Qt::WindowMinimized | Qt::WindowMaximized);
  ASSERT_TRUE(main->windowStates() & Qt::WindowMinimized);
  h.delegate.reopen();
  EXPECT_FALSE(main->windowStates() & Qt::WindowMinimized);
  EXPECT_TRUE(main->windowStates() & Qt::WindowMaximized) << "un-minimising keeps the window's other state";
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(opened, 1);
  h.delegate.openMainWindow();  // "Open Vantoro" opens main whatever is shown
  EXPECT_EQ(opened, 2);
  AppDelegate::openMain() = nullptr;
}

TEST(AppDelegate, QuitWaitsForMovesUnderWay) {
  testenv::guiApp();
  testenv::TempHome home;
  Harness h;
  auto move = std::make_unique<FS::MoveInProgress>();
  h.delegate.terminate();
  afterQueuedCalls();
  EXPECT_FALSE(h.exitCode) << "quit while a move was under way";
  move.reset();
  EXPECT_TRUE(waitUntil([&] { return h.exitCode.has_value(); }, 60000));
  EXPECT_EQ(h.exitCode, 0);
}

// Quitting in the middle of a clean used to leave items in the Trash without
// entries to put them back with: the moves now finish and are written first.
TEST(AppDelegate, QuitMidCleanLeavesEveryMovedItemInTheHistoryFile) {
  testenv::guiApp();
  testenv::TempHome home;
  const int kFiles = 1500;
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) {
    paths.push_back(home / ("junk/file-" + std::to_string(i)));
    testenv::writeFile(paths.back(), "x");
  }
  Harness h;
  std::thread clean([&] { FS::trash(paths, {}); });
  waitUntil([] { return FS::MoveInProgress::count() > 0; }, 5000);
  h.delegate.terminate();
  ASSERT_TRUE(waitUntil([&] { return h.exitCode.has_value(); }, 60000));
  // What a fresh start reads, at the moment the app would exit.
  History reread(Paths::applicationSupport() + "/history");
  EXPECT_EQ(reread.entries().size(), size_t(kFiles));
  int left = 0;
  for (const auto& p : paths) left += std::filesystem::exists(p);
  EXPECT_EQ(left, 0);
  clean.join();
}

// The whole entry, offscreen: the main window is made anew after each close,
// the tray keeps the app, and every quit of the pages goes through the delegate.
TEST(VantoroApp, MainIsMadeAnewAndQuitsGoThroughTheDelegate) {
  testenv::guiApp();
  UiSetup::prepareApplication();
  testenv::TempHome home;
  Settings::standard().set("showInMenuBar", true);
  Settings::standard().set("welcomed", true);
  testenv::FakeReadings machine;
  SystemMonitor monitor(machine.sources());
  std::optional<int> exitCode;
  int monitorsAsked = 0;
  VantoroApp app(AppDelegate::Services{[&] {
                                         ++monitorsAsked;
                                         return &monitor;
                                       },
                                       [] {}, [] {}, [] { return true; }, [&](int code) { exitCode = code; }});
  QPointer<QQuickWindow> first = app.launch();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->objectName(), "main");
  EXPECT_TRUE(app.extra().shown());
  EXPECT_GE(monitorsAsked, 1);

  first->close();
  EXPECT_TRUE(waitUntil([&] { return !first; })) << "the closed main window was kept";
  afterQueuedCalls();
  EXPECT_EQ(app.delegate().activationPolicy(), Policy::accessory);
  EXPECT_FALSE(exitCode);

  app.activate();  // a second launch
  QQuickWindow* second = nullptr;
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (w->objectName() == "main" && w->isVisible()) second = qobject_cast<QQuickWindow*>(w);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(app.delegate().activationPolicy(), Policy::regular);

  emit app.extra().openMainRequested();  // "Open Vantoro" with main on screen: the same window
  afterQueuedCalls();
  int mains = 0;
  for (QWindow* w : QGuiApplication::topLevelWindows()) mains += w->objectName() == "main" && w->isVisible();
  EXPECT_EQ(mains, 1);

  emit app.engine().quit();  // Ctrl+Q in a page
  EXPECT_TRUE(waitUntil([&] { return exitCode.has_value(); }, 60000));
  EXPECT_FALSE(second->isVisible());
}

}  // namespace

// While the tray item is shown the monitor samples what its label draws, and
// nothing beside the mark alone; the open panel has it sample everything; a
// hidden item has it sample nothing. The busy alarm's setting is no claim of
// the item's: the monitor keeps its own pace for it (the delegate tells it).
TEST(MenuBarExtra, TheMonitorSamplesWhatTheLabelShows) {
  testenv::guiApp();
  UiSetup::prepareApplication();
  testenv::TempHome home;
  testenv::FakeReadings machine;
  SystemMonitor monitor(machine.sources());
  QQmlEngine engine;
  UiSetup::prepareEngine(engine);
  MenuBarExtra extra(engine, [&] { return &monitor; });
  Defaults settings;
  enum Pace { none, volume, live };
  auto pace = [&] { return !monitor.sampling() ? none : monitor.samplingLive() ? live : volume; };
  EXPECT_EQ(pace(), none);

  settings.setBool("showInMenuBar", true);  // "menuBarShows" absent: the mark alone
  ASSERT_TRUE(extra.shown());
  EXPECT_EQ(pace(), none);
  const struct {
    const char* shows;
    bool warnBusy;
    Pace pace;
  } cases[] = {
      {"cpu", false, live}, {"free", false, volume}, {"icon", false, none},
      {"icon", true, none}, {"free", true, volume},  {"nonsense", false, none},
  };
  for (const auto& c : cases) {
    settings.setString("menuBarShows", c.shows);
    settings.setBool("warnBusyCPU", c.warnBusy);
    EXPECT_EQ(pace(), c.pace) << c.shows << (c.warnBusy ? " with the busy alarm" : "");
  }
  monitor.setVisible(true);  // the panel opens
  EXPECT_EQ(pace(), live);
  monitor.setVisible(false);
  EXPECT_EQ(pace(), none);

  settings.setString("menuBarShows", "cpu");
  EXPECT_EQ(pace(), live);
  settings.setBool("showInMenuBar", false);
  EXPECT_EQ(pace(), none);
}
