// Qt Quick Test runner for the Security page: models over app bundles and
// launch jobs of a private home (one adware app, one adware agent, a job whose
// program is gone), the real Trash, the other checks' records of every kind
// and the forced settings of the fixture root (browser policies, added
// certificate authorities, a domain through a stand-in "realm"); a clean
// computer with nothing to show, and one without Flatpak and without
// anything forced. Scans and moves can be held to see the page meanwhile;
// opened panes are recorded.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Security/SecurityModel.h"
#include "VantoroKit/Startup/BackgroundModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/PageTestSupport.h"
#include "tests/VantoroKit/Updates/AppsTree.h"

// The QML plugin is linked in statically; without this reference the linker may leave it out and
// the page's import would find no module.
Q_IMPORT_QML_PLUGIN(VantoroPlugin)

namespace {

using namespace std::chrono_literals;

// Set from the QML tests through Setup and polled by a running check, so both hold flags are
// atomic.
std::atomic<bool> holdChecks{false};
std::atomic<bool> holdTrash{false};
// One count for all the models together, so a test compares it with an earlier value.
std::atomic<int> scans{0};
QStringList panes;  // main thread
// Set in main before any model exists and read only when a "full" model scans, so no scan meets a
// half-written path.
std::string realm;  // the stand-in realm tool

MacSetting setting(std::string id, std::string name, std::optional<bool> on, std::optional<std::string> pane,
                   bool counts) {
  // Built before id and name are moved from. FileVault's detail has the word "Mac" in it; the
  // others just repeat their name, as "detail of Firewall".
  std::string detail = "detail of " + (id == "filevault" ? std::string("the Mac's disk") : name);
  return {std::move(id), std::move(name), std::move(detail), on, std::move(pane), counts};
}

// What each model's checks answer: "full", "clean" or "locked".
void answer(SecurityServices& s, const std::string& what) {
  // Read while the models are built, so the private home must be in place before Setup is
  // constructed.
  const std::string home = FS::home();
  s.settings = [what] {
    if (what != "full") return std::vector<MacSetting>{setting("firewall", "Firewall", true, "firewall", true)};
    // FileVault and the sip row are off and count as findings. The Gatekeeper and XProtect rows
    // are there to be left out, as the model shows neither on Linux.
    return std::vector<MacSetting>{
        setting("filevault", "FileVault", false, "filevault", true),
        setting("firewall", "Firewall", true, "firewall", true),
        setting("gatekeeper", "Gatekeeper", false, "gatekeeper", true),
        {"sip", "System Integrity Protection", "Secure Boot off · kernel lockdown: none", false, std::nullopt, true},
        setting("xprotect", "XProtect", true, std::nullopt, false),
    };
  };
  // An absent answer means the permissions could not be read, while an empty list means they were
  // read and there are none; "locked" and "clean" keep the two apart.
  s.permissions = [what, home]() -> std::optional<std::vector<Permission>> {
    if (what == "locked") return std::nullopt;  // no Flatpak
    if (what == "clean") return std::vector<Permission>{};
    // Flatpak's recorded store and two apps' own permissions; the app a grant outlives has no folder.
    Permissions::Sources p;
    // Both database paths name a file that is never created, so no real permission database of the
    // machine gets into the rows.
    p.user = p.system = home + "/no-such.db";
    p.flatpak.installed = true;
    p.flatpak.apps = [] {
      return std::optional<std::vector<Flatpak::App>>({{"org.gnome.Snapshot", "Camera", "", "flathub", "system", 0},
                                                       {"com.example.Chat", "Chat", "", "flathub", "user", 0},
                                                       {"org.gnome.Maps", "Maps", "", "flathub", "system", 0},
                                                       {"com.example.Capture", "Capture", "", "flathub", "user", 0}});
    };
    p.flatpak.store = [] {
      return Flatpak::parsePermissionList(testenv::readFile(VANTORO_FIXTURES "/Flatpak/permission-list.txt"));
    };
    // Chat reads the "chat" fixture and Maps the "maps" one. Snapshot and Capture also get the
    // "maps" name, but return empty permissions before it is read, so what they show comes from
    // the recorded store.
    p.flatpak.staticOf = [](const std::string& id) -> std::optional<Flatpak::StaticPermissions> {
      const std::string file = VANTORO_FIXTURES "/Flatpak/show-permissions-" +
                               std::string(id == "com.example.Chat" ? "chat" : "maps") + ".txt";
      if (id != "com.example.Chat" && id != "org.gnome.Maps") return Flatpak::StaticPermissions{};
      return Flatpak::parseStaticPermissions(testenv::readFile(file));
    };
    // The same private folder pattern serves "system" and "user" apps alike; main creates it for
    // the four apps listed above.
    p.flatpak.folder = [home](const Flatpak::App& a) { return home + "/.local/share/flatpak/app/" + a.identifier; };
    return Permissions::read(p);
  };
  s.extensions = [what, home] {
    if (what != "full") return std::vector<BrowserExtension>{};
    return std::vector<BrowserExtension>{
        {"Chrome", "Default", "abcdefghijklmnopabcdefghijklmnop", "Reader", "2.1", home + "/ext/reader"},
        {"Chrome", "Default", "gighmmpiobklfepjocnamgkkbiglidom", "AdBlock Helper", "3.1", home + "/ext/helper"},
        {"Safari", "", "org.example.blocker", "Blocker", "", home + "/ext/blocker"},
    };
  };
  s.managed = [what] { return what == "full"; };
  s.adminApproved = [what] { return what == "clean"; };
  // Both listings stay empty because a model with `forced` set takes its profiles from there and
  // asks neither of them.
  s.adminProfiles = [] { return std::optional<std::string>(""); };
  s.userProfiles = [] { return std::string(); };
  s.forced = [what](const std::vector<BrowserExtension>& extensions) {
    // An answer with nothing in it, not an absent one: the forced settings were looked at and
    // there are none.
    if (what != "full") return std::optional<ConfigProfiles::Forced>(ConfigProfiles::Forced{});
    ForcedSettings::Sources sources;
    // Policies and certificates are looked up below the fixture tree instead of the machine's own
    // root, so the rows are the same on every computer.
    sources.roots.root = VANTORO_FIXTURES "/Security/linux-root";
    sources.realm = realm;
    return std::optional<ConfigProfiles::Forced>(ConfigProfiles::forced(extensions, sources));
  };
  s.openPane = [](const std::string& pane) { panes.push_back(QString::fromStdString(pane)); };
  // Only the firewall has a settings page here.
  s.canOpenPane = [](const std::string& pane) { return pane == "firewall"; };
}

// Must run on a worker: the flag is cleared from the main thread, which could not do so while it
// waited here. A flag left on keeps that worker waiting.
void waitWhile(const std::atomic<bool>& hold) {
  while (hold) std::this_thread::sleep_for(5ms);
}

// The job list is fixed, so a reload after a removal still lists the agent although its files are
// gone. Switching a job answers true and changes nothing, which keeps real launch jobs out of the
// tests.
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

// "locked" differs from "clean" here: it finds adware like "full". Both look in the same
// Applications folder, so an app removed through one model is missing from the other's next scan.
SecurityModel* securityModel(const std::string& what) {
  SecurityServices s = SecurityServices::standard();
  answer(s, what);
  const bool withAdware = what != "clean";
  s.apps = [withAdware] {
    // Counted before the wait, so a test can see that a scan has begun while it is still held.
    ++scans;
    waitWhile(holdChecks);
    return withAdware ? AppBundles::all(false, {FS::home() + "/Applications"}) : std::vector<AppBundle>{};
  };
  // The standard move is copied out before s.trash is replaced; the new function calls this copy,
  // where calling s.trash would lead back to itself.
  const auto trash = s.trash;
  s.trash = [trash](const std::vector<std::string>& paths) {
    waitWhile(holdTrash);
    return trash(paths);
  };
  return new SecurityModel(s, nullptr);
}

// Holds the models for the whole run and is itself the "world" object through which QML holds work
// and looks at its effects. Construct it after the QApplication and the private home.
class Setup : public QObject {
  Q_OBJECT

 public:
  Setup()
      : startup_(startupModel(true)),
        emptyStartup_(startupModel(false)),
        full_(securityModel("full")),
        clean_(securityModel("clean")),
        locked_(securityModel("locked")),
        unscanned_(securityModel("full")) {}

 public slots:
  // Qt Quick Test calls this slot by name before the QML tests load, so renaming it would leave
  // the context properties unset.
  void qmlEngineAvailable(QQmlEngine* engine) {
    testenv::preparePageEngine(*engine, QStringLiteral(SCREENSHOT_DIR));
    auto* c = engine->rootContext();
    c->setContextProperty("startupModel", startup_);
    c->setContextProperty("emptyStartupModel", emptyStartup_);
    c->setContextProperty("fullModel", full_);
    c->setContextProperty("cleanModel", clean_);
    c->setContextProperty("lockedModel", locked_);
    c->setContextProperty("unscannedModel", unscanned_);
    c->setContextProperty("world", this);
  }
  // The leading :: is needed here and below, since the method's own name hides the variable of the
  // same name.
  Q_INVOKABLE void holdChecks(bool on) { ::holdChecks = on; }
  Q_INVOKABLE void holdTrash(bool on) { ::holdTrash = on; }
  Q_INVOKABLE int scans() const { return ::scans; }
  Q_INVOKABLE QStringList panes() const { return ::panes; }
  // Takes a path relative to the private home, such as "Applications/Genieo.app".
  Q_INVOKABLE bool exists(const QString& rel) const {
    return std::filesystem::exists(FS::home() + "/" + rel.toStdString());
  }

 private:
  BackgroundModel* startup_;
  BackgroundModel* emptyStartup_;
  SecurityModel* full_;
  SecurityModel* clean_;
  SecurityModel* locked_;
  // Answers like full_ but is a model of its own, so scanning full_ leaves it without results.
  SecurityModel* unscanned_;
};

}  // namespace

int main(int argc, char** argv) {
  // Declared first and so destroyed last, after Setup and the application.
  testenv::TempHome home;
  appstree::bundle(home / "Applications/Genieo.app", {{"CFBundleIdentifier", "com.genieo.app"}});
  appstree::bundle(home / "Applications/Editor.app", {{"CFBundleIdentifier", "org.example.editor"}});
  testenv::writeFile(home / "Library/LaunchAgents/com.spigot.agent.plist", "<plist/>");
  // This job has its plist but no program file, unlike the agent, which gets both.
  testenv::writeFile(home / "Library/LaunchAgents/org.example.gone.plist", "<plist/>");
  testenv::writeFile(home / "bin/com.spigot.agent", "#!/bin/sh\n");
  for (const char* app : {"org.gnome.Snapshot", "com.example.Chat", "org.gnome.Maps", "com.example.Capture"})
    std::filesystem::create_directories(home / (std::string(".local/share/flatpak/app/") + app));
  realm = home / "tools/realm";
  testenv::writeFile(realm, "#!/bin/sh\ncat '" VANTORO_FIXTURES "/Security/realm-list-ad.txt'\n");
  // The model runs this file as a program, so its owner needs the execute permission.
  std::filesystem::permissions(realm, std::filesystem::perms::owner_all);

  // Fixes how numbers and dates are written, whatever the language of the machine running the
  // tests.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  UiSetup::prepareApplication();
  Setup setup;
  return quick_test_main_with_setup(argc, argv, "security_page_tests", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "SecurityPageTestMain.moc"
