// Show in Folder and Open hand their work to the desktop. Where nothing
// takes it (no file manager on a private session bus, an xdg-open stand-in
// that fails, or none on PATH) the one line the window shows says what would.
#include "VantoroKit/Components/Files.h"
#include "VantoroKit/Components/HandOff.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <filesystem>

#include "tests/TestBus.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

namespace fs = std::filesystem;

// What the next `failed` of `files` says after `act`; empty when none came.
QString failure(Files& files, const std::function<void()>& act) {
  QString text;
  bool said = false;
  auto c = QObject::connect(&files, &Files::failed, [&](const QString& t, QObject*) {
    text = t;
    said = true;
  });
  act();
  testenv::waitUntil([&] { return said; });
  QObject::disconnect(c);
  return text;
}

// A desktop without a file manager: a private session bus on which nothing
// owns FileManager1, a PATH holding only the stand-in xdg-open `script`, and
// a picture to show.
struct BareDesktop {
  explicit BareDesktop(const std::string& script) {
    testenv::writeFile(file, "x");
    testenv::writeFile(dir / "bin/xdg-open", "#!/bin/sh\n" + script);
    fs::permissions(dir / "bin/xdg-open", fs::perms::owner_all);
  }
  testenv::PrivateBus bus;
  testenv::TempDir dir;
  const std::string file = dir / "Pictures/Beach.jpg";
  testenv::ScopedEnv session{"DBUS_SESSION_BUS_ADDRESS", bus.running() ? bus.address() : bus.deadAddress()};
  testenv::ScopedEnv path{"PATH", dir / "bin"};
};

TEST(FilesHandOver, SaysWhatToInstallWhenNothingTakesTheWork) {
  testenv::app();
  // An xdg-open that finds nothing to open a folder with, as xdg-utils does without a file manager.
  // Each call is noted in "calls" beside its folder "bin".
  BareDesktop desktop("echo \"$1\" >> \"${0%/bin/xdg-open}/calls\"\nexit 3\n");
  if (!desktop.bus.running()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
  const testenv::TempDir& dir = desktop.dir;
  const std::string& file = desktop.file;
  const std::string calls = dir / "calls";

  Files files;
  const struct {
    std::function<void()> act;
    QString line;
  } cases[] = {
      {[&] { files.reveal(QString::fromStdString(file)); },
       "No file manager is installed to show this file (install nautilus or another file manager)"},
      {[&] { files.openFolder(QString::fromStdString(dir / "Pictures")); },
       "No file manager is installed to show this folder (install nautilus or another file manager)"},
      // Show in Folder of a folder names a folder.
      {[&] { files.reveal(QString::fromStdString(dir / "Pictures")); },
       "No file manager is installed to show this folder (install nautilus or another file manager)"},
      {[&] { files.openUrl(QUrl::fromLocalFile(QString::fromStdString(file)).toString()); },
       "No app is installed to open this file"},
      {[&] { files.openUrl(QUrl::fromLocalFile(QString::fromStdString(dir / "Pictures")).toString()); },
       "No file manager is installed to show this folder (install nautilus or another file manager)"},
      {[&] { files.openUrl("https://example.org/download"); },
       "No web browser is installed to open this link (install firefox-esr or another browser)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(files, c.act), c.line) << c.line.toStdString();
  // Each went through the stand-in: the item's folder for Show in Folder, files as file URIs for Open.
  EXPECT_EQ(testenv::readFile(calls), dir / "Pictures\n" + dir / "Pictures\n" + dir.path() + "\n" + "file://" + file +
                                          "\n" + "file://" + dir / "Pictures\n" + "https://example.org/download\n");

  // No xdg-utils at all: Open names that package; Show in Folder still wants a file manager.
  fs::remove(dir / "bin/xdg-open");
  EXPECT_EQ(failure(files, [&] { files.openUrl("https://example.org/download"); }),
            "Nothing can open this here (install xdg-utils)");
  EXPECT_EQ(failure(files, [&] { files.reveal(QString::fromStdString(file)); }),
            "No file manager is installed to show this file (install nautilus or another file manager)");
  EXPECT_FALSE(files.openUrl("not a link"));
}

// Without a desktop, xdg-open searches for seconds before it gives up (exit 3
// after about four): the hand-off waits for its end, however late, and the
// window still hears why. The desktop's settings program missing is said too.
TEST(FilesHandOver, ALateFailureIsStillSaid) {
  testenv::app();
  // The stand-in's own PATH holds nothing else: its sleep goes by the machine's full path.
  const std::string sleep = testenv::commandOutput("command -v sleep");
  ASSERT_FALSE(sleep.empty());
  BareDesktop desktop(sleep + " 4\nexit 3\n");
  if (!desktop.bus.running()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
  const std::string& file = desktop.file;

  Files files;
  EXPECT_EQ(failure(files, [&] { files.reveal(QString::fromStdString(file)); }),
            "No file manager is installed to show this file (install nautilus or another file manager)");
  EXPECT_EQ(failure(files, [&] { files.openUrl("https://example.org/notes"); }),
            "No web browser is installed to open this link (install firefox-esr or another browser)");
  // Neither GNOME's nor KDE's settings program on PATH: a settings link says so.
  EXPECT_EQ(failure(files, [&] { HandOff::openSettings("com.apple.Battery-Settings.extension"); }),
            HandOff::noSettings());
}

}  // namespace
