// Qt Quick Test runner for what a person reads on Linux: every page and
// window over a Linux home (the junk fixture's, with an autostart entry and a
// user service), and the helper's approval through a stand-in pkexec first
// on PATH (`TestApproval` sets how it answers and reads what it was asked).
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QLocale>
#include <QtQuickTest>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/UI/UiSetup.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Junk/JunkHome.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

std::string bin;  // the stand-in tools' folder, first on PATH

// The helper's service as systemd would answer after the stand-in pkexec
// ran: enabled once the stand-in has left its mark.
class ApprovedByMark : public ServiceManagement::Service {
 public:
  ServiceManagement::Status status() override {
    return std::filesystem::exists(bin + "/approved") ? ServiceManagement::Status::enabled
                                                      : ServiceManagement::Status::requiresApproval;
  }
  std::optional<std::string> registerService() override { return std::nullopt; }
  std::optional<std::string> unregisterService() override { return std::nullopt; }
};

}  // namespace

class TestApproval : public QObject {
  Q_OBJECT

 public:
  // How the stand-in pkexec answers: "approve" (runs nothing, leaves the
  // mark, exit 0), "dismiss" (126), "deny" (127), "noagent" and "notty"
  // (127 with either complaint about a missing agent on standard error),
  // "nobus" (127 with no polkit to ask), "systemctlfails" (systemctl's
  // complaint, exit 1), "missing" (no pkexec at all).
  Q_INVOKABLE void answer(const QString& how) {
    std::filesystem::remove(bin + "/approved");
    std::filesystem::remove(bin + "/asked");
    const std::string pkexec = bin + "/pkexec";
    std::filesystem::remove(pkexec);
    if (how == QLatin1String("missing")) return;
    std::string body = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + bin + "/asked'\n";
    if (how == QLatin1String("approve")) body += ": > '" + bin + "/approved'\nexit 0\n";
    if (how == QLatin1String("dismiss")) body += "exit 126\n";
    if (how == QLatin1String("deny"))
      body += "echo 'Error executing command as another user: Not authorized' >&2\nexit 127\n";
    if (how == QLatin1String("noagent"))
      body += "echo 'Error executing command as another user: No authentication agent found.' >&2\nexit 127\n";
    if (how == QLatin1String("notty"))
      body +=
          "echo \"Error creating textual authentication agent: Error opening current controlling terminal for the "
          "process (\\`/dev/tty'): No such device or address\" >&2\nexit 127\n";
    if (how == QLatin1String("nobus"))
      body +=
          "echo 'Error getting authority: Error initializing authority: Could not connect: No such file or "
          "directory' >&2\nexit 127\n";
    if (how == QLatin1String("systemctlfails"))
      body += "echo 'Failed to enable unit: Unit file org.vantoro.Vantoro.helper.socket does not exist.' >&2\nexit 1\n";
    testenv::writeFile(pkexec, body);
    ::chmod(pkexec.c_str(), 0755);
  }
  // What pkexec was asked to run, one call per line.
  Q_INVOKABLE QString asked() const { return QString::fromStdString(testenv::readFile(bin + "/asked")); }
  // What an administrator does outside the app (a terminal's systemctl): switches the
  // helper on, which shows in the folder the app watches; the app is not told.
  Q_INVOKABLE void grantOutside() { testenv::writeFile(bin + "/approved", ""); }
  // What an administrator does outside the app: switches the helper off again.
  Q_INVOKABLE void revoke() {
    std::filesystem::remove(bin + "/approved");
    Admin::refresh();
  }
};

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    testenv::preparePageEngine(*engine, QStringLiteral(SCREENSHOT_DIR));
    qmlRegisterSingletonType<TestApproval>("VantoroTest", 1, 0, "TestApproval",
                                           [](QQmlEngine*, QJSEngine*) { return new TestApproval; });
  }
};

int main(int argc, char** argv) {
  testenv::TempHome home;
  setenv("LC_ALL", "C", 1);
  junkhome::buildLinux(home.path());
  // What starts by itself: an autostart entry and a service of the user's.
  testenv::writeFile(home.path() + "/.config/autostart/notes.desktop",
                     "[Desktop Entry]\nType=Application\nName=Notes\nExec=/usr/bin/notes --tray\n");
  testenv::writeFile(home.path() + "/.config/systemd/user/sync.service",
                     "[Unit]\nDescription=Sync\n[Service]\nExecStart=/usr/bin/sync-daemon\n");
  // Two copies of one file, so Duplicates has a set to show.
  junkhome::blocks(home.path() + "/Documents/report.pdf", 600);
  std::filesystem::copy_file(home.path() + "/Documents/report.pdf", home.path() + "/Documents/report copy.pdf");
  bin = home.path() + "/bin";
  std::filesystem::create_directories(bin);
  // Only the stand-ins are on PATH: with "no pkexec" the machine's own must not
  // be found, and the approval never reaches the machine's systemctl.
  testenv::writeFile(bin + "/systemctl", "#!/bin/sh\nexit 0\n");
  ::chmod((bin + "/systemctl").c_str(), 0755);
  setenv("PATH", bin.c_str(), 1);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  // The approval's fixed programs are the stand-ins; PATH is never searched for them.
  // The approval shows in the stand-ins' folder, which the app watches as it would the unit folders.
  Admin::configureForTesting({std::make_shared<ApprovedByMark>(),
                              [] {},
                              home.path() + "/helper.sock",
                              Admin::kVersionTimeout,
                              {bin + "/pkexec", bin + "/systemctl"},
                              {bin}});
  Admin::refresh();
  Setup setup;
  const int failed = quick_test_main_with_setup(argc, argv, "linux_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
  // The disk map's index, dropped and read back from its cache file, is checked on a
  // thread of its own that may yet rewrite that file in the home: it ends before the home goes.
  FileIndex::shared().waitForChecks();
  return failed;
}

#include "LinuxPageTestMain.moc"
