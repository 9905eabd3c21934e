// The running app in a desktop session of its own: a private X server, the
// session bus this program runs under (dbus-run-session) and a fake tray
// host (StatusNotifierWatcher). Each test starts `vantoro` in a private HOME
// and stops it. The tray panel and each mode's icon, as the host receives
// them, go to the screenshots folder.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "tests/Vantoro/TraySession.h"

namespace {

using testenv::Session;
using testenv::Vantoro;
using testenv::waitFor;
using testenv::XWindow;

// The build's screenshots folder; a temporary folder for this run when the
// build folder belongs to another account.
std::string screenshots() {
  std::string dir = std::string(VANTORO_BINARY_DIR) + "/screenshots";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (::access(dir.c_str(), W_OK | X_OK) == 0) return dir;
  static QTemporaryDir elsewhere(QDir::tempPath() + "/vantoro-screenshots-XXXXXX");
  return elsewhere.path().toStdString();
}

TEST(TraySession, TheItemRegistersOpensThePanelAndOutlivesTheMainWindow) {
  Session s(true, "cpu");
  ASSERT_TRUE(s.ready()) << "no X server, session bus or tray host";
  Vantoro app(VANTORO_BINARY, s.home, s.display.name(), "first.log");
  ASSERT_TRUE(waitFor([&] { return s.host->items().size() == 1; })) << testenv::readFile(s.home / "first.log");
  const std::string item = s.host->items()[0];
  ASSERT_TRUE(waitFor([&] { return s.mainWindow().has_value(); }));

  // A click on the item opens the panel, 320 wide, on screen.
  EXPECT_FALSE(s.panel());
  ASSERT_TRUE(s.bus.activate(item));
  ASSERT_TRUE(waitFor([&] { return s.panel().has_value(); }));
  XWindow panel = *s.panel();
  EXPECT_EQ(panel.width, 320);
  EXPECT_GE(panel.x, 0);
  EXPECT_LE(panel.x + panel.width, 1280);
  // The process rows fill in from the first heavy reading, in place of one
  // "Measuring…" line: the panel grows. A reading that came before the first
  // look leaves it as it is, and the picture is taken at the bound.
  waitFor([&] { return s.panel() && s.panel()->height > panel.height; }, 20000);
  EXPECT_TRUE(s.x->grab(*s.panel()).save(QString::fromStdString(screenshots() + "/Tray panel (running app).png")));
  EXPECT_TRUE(s.bus.activate(item));  // the next click closes it
  EXPECT_TRUE(waitFor([&] { return !s.panel(); }));

  QImage icon = s.bus.icon(item);
  EXPECT_FALSE(icon.isNull());
  icon.save(QString::fromStdString(screenshots() + "/Tray icon (CPU usage).png"));
  const std::string tip = s.bus.toolTip(item);
  EXPECT_TRUE(!tip.empty() && tip.back() == '%') << tip;

  // Closing the main window leaves the app in the tray.
  s.x->close(s.mainWindow()->id);
  ASSERT_TRUE(waitFor([&] { return !s.mainWindow(); }));
  EXPECT_TRUE(app.running());
  // Had it begun to quit, the launch below would not find it to show its
  // window, or it would be gone at the end.

  // Starting it again shows the main window of the running one and ends.
  Vantoro second(VANTORO_BINARY, s.home, s.display.name(), "second.log");
  const int status = second.waitEnd(120000);
  ASSERT_NE(status, -1) << "the second launch kept running";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testenv::readFile(s.home / "second.log");
  EXPECT_TRUE(waitFor([&] { return s.mainWindow().has_value(); }));
  EXPECT_TRUE(app.running());
  EXPECT_EQ(s.host->items().size(), 1u);
}

TEST(TraySession, WithoutTheExtraClosingTheLastWindowQuits) {
  Session s(false);
  ASSERT_TRUE(s.ready()) << "no X server, session bus or tray host";
  Vantoro app(VANTORO_BINARY, s.home, s.display.name(), "app.log");
  ASSERT_TRUE(waitFor([&] { return s.mainWindow().has_value(); })) << testenv::readFile(s.home / "app.log");
  EXPECT_TRUE(s.host->items().empty());
  s.x->close(s.mainWindow()->id);
  const int status = app.waitEnd(120000);
  ASSERT_NE(status, -1) << "still running after its last window closed";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testenv::readFile(s.home / "app.log");
}

TEST(TraySession, EachModeDrawsItsIcon) {
  const struct {
    const char* shows;
    const char* picture;
  } modes[] = {{"icon", "Icon only"}, {"free", "Free space"}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.shows);
    Session s(true, mode.shows);
    ASSERT_TRUE(s.ready()) << "no X server, session bus or tray host";
    Vantoro app(VANTORO_BINARY, s.home, s.display.name(), "app.log");
    ASSERT_TRUE(waitFor([&] { return s.host->items().size() == 1; })) << testenv::readFile(s.home / "app.log");
    const std::string item = s.host->items()[0];
    // The free space arrives with the first volume reading.
    std::string tip;
    waitFor(
        [&] {
          tip = s.bus.toolTip(item);
          return std::string(mode.shows) == "icon"
                     ? tip == "Vantoro"
                     : tip.find(" GB") != std::string::npos || tip.find(" TB") != std::string::npos;
        },
        120000);
    EXPECT_TRUE(std::string(mode.shows) == "icon" ? tip == "Vantoro" : tip.size() > 3) << tip;
    const QImage icon = s.bus.icon(item);
    ASSERT_FALSE(icon.isNull());
    int inked = 0;
    for (int y = 0; y < icon.height(); ++y)
      for (int x = 0; x < icon.width(); ++x) inked += qAlpha(icon.pixel(x, y)) > 128;
    EXPECT_GT(inked, icon.width() * icon.height() / 20);
    icon.save(QString::fromStdString(screenshots() + "/Tray icon (" + mode.picture + ").png"));
  }
}

}  // namespace
