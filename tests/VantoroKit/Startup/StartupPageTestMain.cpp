// Qt Quick Test runner for the Startup page: models whose scans hand out jobs
// and login items of every kind (their programs and files in a private home,
// present or gone), and a helper that no administrator approved.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Startup/BackgroundModel.h"
#include "VantoroKit/UI/UiSetup.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/HelperService.h"
#include "tests/VantoroKit/PageTestSupport.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

using namespace std::chrono_literals;
using Scope = BackgroundItem::Scope;
using Kind = Signature::Kind;

std::atomic<bool> hold{false};  // a test holds the scans to see the page meanwhile

BackgroundItem job(const std::string& label, Scope scope, std::optional<std::string> program, std::chrono::hours age,
                   std::optional<Signature> signature = std::nullopt) {
  BackgroundItem i;
  i.label = label;
  i.plist = FS::home() + "/plists/" + label + ".plist";
  i.program = std::move(program);
  i.scope = scope;
  i.signature = std::move(signature);
  i.added = std::chrono::system_clock::now() - age;
  return i;
}

LoginItem login(const std::string& id, const std::string& name, LoginItem::Kind kind, std::optional<std::string> url) {
  LoginItem i;
  i.id = id;
  i.name = name;
  i.kind = kind;
  i.url = std::move(url);
  i.enabled = true;
  return i;
}

// Every case of the page's tests, as a scan gives them.
BackgroundItems::Scan world(const std::string& home) {
  const std::string apps = home + "/Applications";
  const std::string example = apps + "/Example.app";
  BackgroundItems::Scan s;
  auto agent = job("com.example.agent", Scope::user, example + "/Contents/MacOS/agent", 8 * 24h,
                   Signature{Kind::developerID, "Example Ltd", true});
  agent.running = true;
  auto fresh = job("com.example.new", Scope::user, home + "/bin/new", 6 * 24h);
  auto gone = job("com.example.gone", Scope::user, "/Applications/Gone.app/Contents/MacOS/gone", 40 * 24h);
  auto adhoc =
      job("adhoc.agent", Scope::allUsers, home + "/bin/adhoc", 40 * 24h, Signature{Kind::adhoc, std::nullopt, false});
  adhoc.listedName = "Adhoc Agent";
  adhoc.enabled = false;
  auto other =
      job("other.agent", Scope::allUsers, home + "/bin/other", 40 * 24h, Signature{Kind::otherCert, "Own", false});
  auto daemon = job("org.sample.daemon", Scope::system, "sampled", 40 * 24h);
  auto broken = job("org.sample.broken", Scope::system, home + "/bin/broken", 40 * 24h,
                    Signature{Kind::broken, std::nullopt, false});
  s.items = {adhoc, agent, fresh, gone, broken, other, daemon};

  auto app = login("2.com.example.app", "Example", LoginItem::Kind::app, example);
  app.signature = Signature{Kind::developerID, "Example Ltd", true};
  app.running = true;
  auto helper = login("4.com.example.helper", "Example Helper", LoginItem::Kind::inside,
                      example + "/Contents/Library/LoginItems/Example Helper.app");
  helper.appName = "Example";
  helper.appURL = example;
  helper.signature = Signature{Kind::adhoc, std::nullopt, false};
  helper.enabled = false;
  auto lost = login("8.com.example.lost", "Lost Helper", LoginItem::Kind::inside, apps + "/Lost.app");
  auto bare = login("8.com.example.nameless", "8.com.example.nameless", LoginItem::Kind::inside, std::nullopt);
  s.login = {app, bare, helper, lost};
  s.loginKnown = true;
  return s;
}

// What a Linux machine starts: units named by their descriptions (a timer
// with the service it starts), autostart entries by their names, one whose
// program is on no PATH; no dump tool, so no login items.
BackgroundItems::Scan linuxWorld(const std::string& home) {
  BackgroundItems::Scan s;
  auto timer = job("cleanup.timer", Scope::system, home + "/bin/other", 40 * 24h);
  timer.plist = "/etc/systemd/system/cleanup.timer";
  timer.listedName = "Weekly clean-up of old reports";
  timer.starts = "cleanup.service";
  auto mail = job("mail-notify.service", Scope::allUsers, home + "/bin/broken", 40 * 24h);
  mail.plist = "/etc/systemd/user/mail-notify.service";
  mail.listedName = "Mail notifications";
  auto dropbox = job("dropbox.desktop", Scope::user, "dropbox-vanished", 40 * 24h);
  dropbox.plist = home + "/.config/autostart/dropbox.desktop";
  dropbox.listedName = "Dropbox";
  auto notes = job("notes.service", Scope::user, home + "/bin/new", 40 * 24h);
  notes.plist = home + "/.config/systemd/user/notes.service";
  s.items = {timer, dropbox, mail, notes};
  s.loginKnown = false;
  return s;
}

// A model with the page's cases; `what` is "full", "noDump", "linux" or "empty".
BackgroundModel* model(const std::string& what) {
  BackgroundServices s = BackgroundServices::standard();
  s.dumpTool = [what] { return what != "linux"; };
  s.scan = [what](const std::optional<std::vector<BTMRecord>>&) {
    while (hold) std::this_thread::sleep_for(5ms);
    if (what == "empty") return BackgroundItems::Scan{{}, {}, true};  // a dump without this user's records
    if (what == "linux") return linuxWorld(FS::home());
    BackgroundItems::Scan scan = world(FS::home());
    if (what == "noDump") {
      scan.login.clear();
      scan.loginKnown = false;
    }
    return scan;
  };
  s.setEnabled = [](const BackgroundItem&, bool) { return true; };
  return new BackgroundModel(s, nullptr);
}

class Setup : public QObject {
  Q_OBJECT

 public:
  Setup() : full_(model("full")), noDump_(model("noDump")), linux_(model("linux")), empty_(model("empty")) {}

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    UiSetup::prepareEngine(*engine);
    testenv::shareScreenshotFolder(*engine, QStringLiteral(SCREENSHOT_DIR));
    engine->rootContext()->setContextProperty("fullModel", full_);
    engine->rootContext()->setContextProperty("noDumpModel", noDump_);
    engine->rootContext()->setContextProperty("linuxModel", linux_);
    engine->rootContext()->setContextProperty("emptyModel", empty_);
    engine->rootContext()->setContextProperty("scans", this);
  }
  Q_INVOKABLE void setHold(bool on) { hold = on; }
  Q_INVOKABLE QString home() const { return QString::fromStdString(FS::home()); }

 private:
  BackgroundModel* full_;
  BackgroundModel* noDump_;
  BackgroundModel* linux_;
  BackgroundModel* empty_;
};

}  // namespace

int main(int argc, char** argv) {
  testenv::TempHome home;
  setenv("PATH", (home / "bin").c_str(), 1);  // what the Linux rows' bare programs are looked for on
  setenv("LC_ALL", "C", 1);
  for (const char* f : {"Applications/Example.app/Contents/MacOS/agent",
                        "Applications/Example.app/Contents/Library/LoginItems/Example Helper.app/Contents/MacOS/h",
                        "bin/new", "bin/adhoc", "bin/other", "bin/broken"})
    testenv::writeFile(home / f, "x");

  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Admin::configureForTesting({std::make_shared<testenv::HelperService>(), [] {}, home.path() + "/helper.sock"});
  Admin::refresh();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "startup_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "StartupPageTestMain.moc"
