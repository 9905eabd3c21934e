// Show in Folder and Open hand their work to the desktop. Where nothing
// takes it (no file manager on a private session bus, an xdg-open stand-in
// that fails, or none on PATH) the one line the window shows says what would.
#include "VantoroKit/Components/Files.h"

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
  auto c = QObject::connect(&files, &Files::failed, [&](const QString& t) {
    text = t;
    said = true;
  });
  act();
  testenv::waitUntil([&] { return said; });
  QObject::disconnect(c);
  return text;
}

TEST(FilesHandOver, SaysWhatToInstallWhenNothingTakesTheWork) {
  testenv::app();
  testenv::PrivateBus bus;
  if (!bus.running()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
  testenv::TempDir dir;
  const std::string file = dir / "Pictures/Beach.jpg";
  testenv::writeFile(file, "x");
  // An xdg-open that finds nothing to open a folder with, as xdg-utils does without a file manager.
  const std::string calls = dir / "calls";
  testenv::writeFile(dir / "bin/xdg-open", "#!/bin/sh\necho \"$1\" >> '" + calls + "'\nexit 3\n");
  fs::permissions(dir / "bin/xdg-open", fs::perms::owner_all);
  testenv::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address());  // nothing owns FileManager1 there
  testenv::ScopedEnv path("PATH", dir / "bin");                           // nothing of the machine's own

  Files files;
  const struct {
    std::function<void()> act;
    QString line;
  } cases[] = {
      {[&] { files.reveal(QString::fromStdString(file)); },
       "No file manager is installed to show this file (install nautilus or another file manager)"},
      {[&] { files.openFolder(QString::fromStdString(dir / "Pictures")); },
       "No file manager is installed to show this folder (install nautilus or another file manager)"},
      {[&] { files.openUrl(QUrl::fromLocalFile(QString::fromStdString(file)).toString()); },
       "No app is installed to open this file"},
      {[&] { files.openUrl(QUrl::fromLocalFile(QString::fromStdString(dir / "Pictures")).toString()); },
       "No file manager is installed to show this folder (install nautilus or another file manager)"},
      {[&] { files.openUrl("https://example.org/download"); },
       "No web browser is installed to open this link (install firefox-esr or another browser)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(files, c.act), c.line) << c.line.toStdString();
  // Each went through the stand-in: the file's folder for Show in Folder, files as file URIs for Open.
  EXPECT_EQ(testenv::readFile(calls), dir / "Pictures\n" + dir / "Pictures\n" + "file://" + file + "\n" + "file://" +
                                          dir / "Pictures\n" + "https://example.org/download\n");

  // No xdg-utils at all: Open names that package; Show in Folder still wants a file manager.
  fs::remove(dir / "bin/xdg-open");
  EXPECT_EQ(failure(files, [&] { files.openUrl("https://example.org/download"); }),
            "Nothing can open this here (install xdg-utils)");
  EXPECT_EQ(failure(files, [&] { files.reveal(QString::fromStdString(file)); }),
            "No file manager is installed to show this file (install nautilus or another file manager)");
  EXPECT_FALSE(files.openUrl("not a link"));
}

}  // namespace
