// Qt Quick Test runner for the Security page: models over app bundles and
// launch jobs of a private home (one adware app, one adware agent, a job whose
// program is gone), the real Trash, and a clean Mac with nothing to show.
// Scans and moves can be held to see the page meanwhile.
#include <QApplication>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Security/SecurityModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/PageTestSupport.h"
#include "tests/VantoroKit/Updates/AppsTree.h"

Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

using namespace std::chrono_literals;

std::atomic<bool> holdChecks{false};
std::atomic<bool> holdTrash{false};
std::atomic<int> scans{0};

void waitWhile(const std::atomic<bool>& hold) {
  while (hold) std::this_thread::sleep_for(5ms);
}

BackgroundModel* startupModel(bool withJobs) {
  BackgroundServices s = BackgroundServices::standard();
  s.adminApproved = [] { return false; };
  s.scan = [withJobs](const std::optional<std::vector<BTMRecord>>&) {
    if (!withJobs) return BackgroundItems::Scan{{}, {}, true};
    const std::string home = FS::home();
    BackgroundItem agent;
    agent.label = "com.spigot.agent";
    agent.plist = home + "/Library/LaunchAgents/com.spigot.agent.plist";
    agent.program = home + "/bin/com.spigot.agent";
    BackgroundItem gone;
    gone.label = "org.example.gone";
    gone.plist = home + "/Library/LaunchAgents/org.example.gone.plist";
    gone.program = "/Applications/Gone.app/Contents/MacOS/gone";
    return BackgroundItems::Scan{{agent, gone}, {}, true};
  };
  s.setEnabled = [](const BackgroundItem&, bool) { return true; };
  return new BackgroundModel(s, nullptr);
}

SecurityModel* securityModel(bool withAdware) {
  SecurityServices s = SecurityServices::standard();
  s.adminApproved = [] { return false; };
  s.apps = [withAdware] {
    ++scans;
    waitWhile(holdChecks);
    return withAdware ? AppBundles::all(false, {FS::home() + "/Applications"}) : std::vector<AppBundle>{};
  };
  const auto trash = s.trash;
  s.trash = [trash](const std::vector<std::string>& paths) {
    waitWhile(holdTrash);
    return trash(paths);
  };
  return new SecurityModel(s, nullptr);
}

class Setup : public QObject {
  Q_OBJECT

 public:
  Setup()
      : startup_(startupModel(true)),
        emptyStartup_(startupModel(false)),
        full_(securityModel(true)),
        clean_(securityModel(false)),
        unscanned_(securityModel(true)) {}

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    testenv::preparePageEngine(*engine, QStringLiteral(SCREENSHOT_DIR));
    auto* c = engine->rootContext();
    c->setContextProperty("startupModel", startup_);
    c->setContextProperty("emptyStartupModel", emptyStartup_);
    c->setContextProperty("fullModel", full_);
    c->setContextProperty("cleanModel", clean_);
    c->setContextProperty("unscannedModel", unscanned_);
    c->setContextProperty("world", this);
  }
  Q_INVOKABLE void holdChecks(bool on) { ::holdChecks = on; }
  Q_INVOKABLE void holdTrash(bool on) { ::holdTrash = on; }
  Q_INVOKABLE int scans() const { return ::scans; }
  Q_INVOKABLE bool exists(const QString& rel) const {
    return std::filesystem::exists(FS::home() + "/" + rel.toStdString());
  }

 private:
  BackgroundModel* startup_;
  BackgroundModel* emptyStartup_;
  SecurityModel* full_;
  SecurityModel* clean_;
  SecurityModel* unscanned_;
};

}  // namespace

int main(int argc, char** argv) {
  testenv::TempHome home;
  appstree::bundle(home / "Applications/Genieo.app", {{"CFBundleIdentifier", "com.genieo.app"}});
  appstree::bundle(home / "Applications/Editor.app", {{"CFBundleIdentifier", "org.example.editor"}});
  testenv::writeFile(home / "Library/LaunchAgents/com.spigot.agent.plist", "<plist/>");
  testenv::writeFile(home / "Library/LaunchAgents/org.example.gone.plist", "<plist/>");
  testenv::writeFile(home / "bin/com.spigot.agent", "#!/bin/sh\n");

  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "security_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "SecurityPageTestMain.moc"
