#include "VantoroKit/MenuBar/MenuBarLabel.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include "Platform/Services/Settings.h"
#include "VantoroKit/Components/Defaults.h"
#include "VantoroKit/MenuBar/MenuBarExtra.h"
#include "VantoroKit/UI/UiSetup.h"
#include "tests/GuiApp.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/MenuBar/FakeMonitor.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

using testenv::waitUntil;

constexpr double kUnit = 1.0 / 47;
// x, y of the bottom edge (from the bottom), width, in 1/47 point; top bar first.
constexpr double kBars[7][3] = {
    {359.25, 737.5, 318.75}, {210.5, 618.5, 552.5}, {125.5, 499.5, 308}, {83, 380.5, 233.75},
    {146.75, 261.5, 265.5},  {200, 142.5, 542},     {338, 23.5, 318.75},
};

// The pixel of a mark drawn `pixels` wide at (x, y) in the table's units, y from the bottom.
int alphaAt(const QImage& img, double x, double y) {
  const double scale = img.width() / 18.0;
  return qAlpha(img.pixel(int(x * kUnit * scale), int((18 - y * kUnit) * scale)));
}

TEST(MenuBarLabel, MarkHasItsBarsWhereTheTablePutsThem) {
  testenv::guiApp();
  const QImage img = MenuBarLabel::mark(376, Qt::black);  // about 20.9 pixels a point
  ASSERT_EQ(img.size(), QSize(376, 376));
  for (int i = 0; i < 7; ++i) {
    const double x = kBars[i][0], y = kBars[i][1], w = kBars[i][2], mid = y + 85.0 / 2;
    EXPECT_GT(alphaAt(img, x + w / 2, mid), 250) << "middle of bar " << i + 1;
    EXPECT_GT(alphaAt(img, x + 20, mid), 250) << "left end of bar " << i + 1;
    EXPECT_GT(alphaAt(img, x + w - 20, mid), 250) << "right end of bar " << i + 1;
    EXPECT_EQ(alphaAt(img, x - 12, mid), 0) << "left of bar " << i + 1;
    EXPECT_EQ(alphaAt(img, x + w + 12, mid), 0) << "right of bar " << i + 1;
    // The gap below each bar (34 units) stays clear.
    EXPECT_EQ(alphaAt(img, x + w / 2, y - 17), 0) << "below bar " << i + 1;
  }
  // The image is clear outside the bars' span and filled in the asked colour.
  EXPECT_EQ(alphaAt(img, 20, 835), 0);
  EXPECT_EQ(QColor(MenuBarLabel::mark(36, Qt::red).pixel(20, 28)).red(), 255);  // inside bar 6
}

TEST(MenuBarLabel, FollowsTheReadingsAndTheSetting) {
  testenv::guiApp();
  testenv::TempHome home;
  testenv::FakeReadings machine;
  machine.setVolume({500'000'000'000, 245'700'000'000, 245'700'000'000});
  SystemMonitor monitor(machine.sources());
  MenuBarLabel label(&monitor);
  QSignalSpy changed(&label, &MenuBarLabel::changed);
  // "menuBarShows" absent: the mark alone.
  EXPECT_EQ(label.shows(), MenuBarShows{});
  EXPECT_EQ(label.text(), "");
  EXPECT_EQ(label.toolTip(), "Vantoro");

  Defaults settings;
  settings.setString("menuBarShows", "cpu");
  ASSERT_EQ(label.shows(), MenuBarShows{MenuBarShows::cpu});
  EXPECT_EQ(label.text(), "0%");
  machine.load(1, 7);
  monitor.tick();
  EXPECT_EQ(label.text(), "13%");
  EXPECT_EQ(label.toolTip(), "13%");
  const int redraws = changed.count();
  machine.load(1, 7);  // the same load: no redraw
  monitor.tick();
  EXPECT_EQ(changed.count(), redraws);

  settings.setString("menuBarShows", "free");
  EXPECT_TRUE(waitUntil([&] { return label.text() == "245 GB"; })) << label.text().toStdString();
  for (const char* raw : {"Free", "", "cpu "}) {
    settings.setString("menuBarShows", raw);
    EXPECT_EQ(label.shows(), MenuBarShows{}) << raw;
    EXPECT_EQ(label.text(), "") << raw;
  }
  // The figure is drawn instead of the mark.
  const QImage mark = MenuBarLabel::image(MenuBarShows{}, "", 44, Qt::black);
  const QImage figure = MenuBarLabel::image(MenuBarShows{MenuBarShows::cpu}, "13%", 44, Qt::black);
  EXPECT_NE(mark, figure);
  EXPECT_FALSE(figure.isNull());
  EXPECT_EQ(label.icon().availableSizes(), (QList<QSize>{QSize(22, 22), QSize(44, 44)}));
}

TEST(MenuBarExtra, PanelOriginStaysOnScreen) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize panel(320, 500);
  struct Case {
    QRect icon;
    QPoint click;
    QPoint expected;
  } cases[] = {
      {{1800, 0, 24, 24}, {1810, 10}, {1600, 24}},     // top right: under the icon, pulled left
      {{900, 0, 24, 24}, {910, 10}, {751, 24}},        // centred under the icon
      {{900, 1056, 24, 24}, {910, 1070}, {751, 556}},  // a bottom panel: above the icon
      {{}, {1000, 300}, {1000, 300}},                  // no geometry (StatusNotifierItem): the click
      {{}, {1900, 1000}, {1600, 580}},                 // ... kept on screen
      {{}, {-50, -20}, {0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MenuBarExtra::panelOrigin(c.icon, c.click, panel, screen), c.expected)
        << c.click.x() << "," << c.click.y();
}

TEST(MenuBarExtra, FollowsTheKeyAndTogglesThePanel) {
  testenv::guiApp();
  testenv::TempHome home;
  testenv::FakeReadings machine;
  int monitorsAsked = 0;
  SystemMonitor monitor(machine.sources());
  QQmlEngine engine;
  UiSetup::prepareEngine(engine);
  MenuBarExtra extra(engine, [&] {
    ++monitorsAsked;
    return &monitor;
  });
  auto now = std::chrono::steady_clock::now();
  extra.setClock([&] { return now; });
  // Key absent: nothing in the tray and no monitor.
  EXPECT_FALSE(extra.shown());
  EXPECT_EQ(extra.tray(), nullptr);
  EXPECT_EQ(monitorsAsked, 0);

  Defaults settings;
  settings.setBool("showInMenuBar", true);
  ASSERT_TRUE(extra.shown());
  ASSERT_NE(extra.tray(), nullptr);
  EXPECT_TRUE(extra.tray()->isVisible());
  EXPECT_EQ(extra.tray()->toolTip(), "Vantoro");
  EXPECT_EQ(monitorsAsked, 1);

  extra.click(QPoint(200, 100));
  QQuickWindow* panel = extra.panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->width(), 320);
  EXPECT_EQ(panel->position(), QPoint(200, 100));
  EXPECT_TRUE(panel->flags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(monitor.visible());
  extra.click(QPoint(200, 100));  // the next click closes it
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(monitor.visible());

  settings.setString("menuBarShows", "cpu");
  EXPECT_EQ(extra.tray()->toolTip(), "0%");

  extra.click(QPoint(200, 100));
  EXPECT_FALSE(panel->isVisible()) << "a click just after the panel closed is the one that closed it";
  now += std::chrono::milliseconds(299);
  extra.click(QPoint(200, 100));
  EXPECT_FALSE(panel->isVisible());
  now += std::chrono::milliseconds(1);
  extra.click(QPoint(200, 100));
  EXPECT_TRUE(panel->isVisible());
  settings.setBool("showInMenuBar", false);
  EXPECT_FALSE(extra.shown());
  EXPECT_FALSE(extra.tray()->isVisible());
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(monitorsAsked, 1);
}

}  // namespace

TEST(MenuBarExtra, PanelShownTwiceDuringAHeavyReadingTakesOneReading) {
  testenv::guiApp();
  testenv::TempHome home;
  testenv::FakeReadings machine;
  machine.holdHeavy = true;
  SystemMonitor monitor(machine.sources());
  QQmlEngine engine;
  UiSetup::prepareEngine(engine);
  Settings::standard().set("showInMenuBar", true);
  MenuBarExtra extra(engine, [&] { return &monitor; });
  auto now = std::chrono::steady_clock::now();
  extra.setClock([&] { return now; });
  std::atomic<int> done{0};
  auto listening = monitor.listen([&](unsigned changes) {
    if (changes & SystemMonitor::heavyChanged) ++done;
  });
  extra.click(QPoint(10, 10));  // on screen: a heavy reading starts at once
  extra.click(QPoint(10, 10));
  now += std::chrono::milliseconds(350);
  extra.click(QPoint(10, 10));  // again, while the reading still runs
  machine.holdHeavy = false;
  ASSERT_TRUE(extra.panel()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return done == 1; }));
  // A second reading would have been asked by now, before this barrier.
  std::atomic<bool> idle{false};
  monitor.afterQueuedReadings([&] { idle = true; });
  ASSERT_TRUE(waitUntil([&] { return idle.load(); }));
  EXPECT_EQ(machine.heavyReadings, 1);
  EXPECT_EQ(done, 1);
}
