// The Security model over the real Startup model (its scan handing out jobs of
// a private home, its switches counted), real app bundles, the real Trash of
// a private home, stand-ins for the other checks and for the helper: a scan,
// what it loads and the order it publishes in, the findings count, where the
// profiles come from, the removal of findings with every outcome message, and
// dropped second calls.
#include "VantoroKit/Security/SecurityModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "VantoroKit/Startup/BackgroundModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/Updates/AppsTree.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SecurityModelTest : public testing::Test {
 protected:
  SecurityModelTest() {
    appstree::bundle(home / "Applications/Genieo.app", {{"CFBundleIdentifier", "com.genieo.app"}});
    appstree::bundle(home / "Applications/Editor.app", {{"CFBundleIdentifier", "org.example.editor"}});
    testenv::writeFile(agentPlist(), "<plist/>");
    testenv::writeFile(home / "bin/com.spigot.agent", "#!/bin/sh\n");
  }

  std::string agentPlist() { return home / "Library/LaunchAgents/com.spigot.agent.plist"; }

  // The jobs the Startup model lists: an adware agent (on or off as `agentOn`)
  // and an ordinary one.
  BackgroundServices startupServices() {
    BackgroundServices s = BackgroundServices::standard();
    s.adminApproved = [this] { return approved.load(); };
    s.scan = [this](const std::optional<std::vector<BTMRecord>>&) {
      ++loads;
      while (holdLoads) std::this_thread::sleep_for(2ms);
      BackgroundItem agent;
      agent.label = "com.spigot.agent";
      agent.plist = agentPlist();
      agent.program = home / "bin/com.spigot.agent";
      agent.enabled = agentOn;
      BackgroundItem other;
      other.label = "org.example.sync";
      other.plist = home / "Library/LaunchAgents/org.example.sync.plist";
      other.program = "/bin/sh";
      return BackgroundItems::Scan{{agent, other}, {}, true};
    };
    s.setEnabled = [this](const BackgroundItem& item, bool on) {
      switches.push_back(item.label + (on ? " on" : " off"));
      return true;
    };
    return s;
  }

  SecurityServices services() {
    SecurityServices s = SecurityServices::standard();
    s.adminApproved = [this] { return approved.load(); };
    s.settings = [this] {
      while (holdSettings) std::this_thread::sleep_for(2ms);
      return settingRows;
    };
    s.permissions = [this] { return grants; };
    s.extensions = [] { return std::vector<BrowserExtension>{{"Firefox", "default", "x@y", "X", "1", "/x"}}; };
    s.managed = [] { return true; };
    s.adminProfiles = [this]() -> std::optional<std::string> {
      ++helperListings;
      if (!helperAnswers) return std::nullopt;
      return "_computerlevel[1] attribute: profileIdentifier: com.example.wifi\n";
    };
    s.userProfiles = [this] {
      ++userListings;
      return userListing;
    };
    s.forced = nullptr;  // the profiles tool's way; a test of Linux's forced settings sets its own
    s.apps = [this] {
      ++appLists;
      while (holdChecks) std::this_thread::sleep_for(2ms);
      return AppBundles::all(false, {home / "Applications"});
    };
    s.adminTrash = [this](const std::vector<std::string>& paths) -> std::optional<std::set<std::string>> {
      ++helperMoves;
      if (!helperAnswers) return std::nullopt;
      return std::set<std::string>(paths.begin(), paths.end());
    };
    s.rootPath = [](const std::string& p) { return p; };
    return s;
  }

  void scan(SecurityModel& m, BackgroundModel& startup) {
    bool ended = false;
    m.scan(startup.job(), [&] { ended = true; });
    ASSERT_TRUE(testenv::waitUntil([&] { return ended; }, 20000));
  }

  void remove(SecurityModel& m, BackgroundModel& startup, const Adware::Finding& f) {
    bool ended = false;
    m.remove(f, startup.job(), [&] { ended = true; });
    ASSERT_TRUE(testenv::waitUntil([&] { return ended; }, 20000));
  }

  const Adware::Finding& finding(const SecurityModel& m, const std::string& family) {
    for (const auto& f : m.adware())
      if (f.family == family) return f;
    ADD_FAILURE() << "no finding of " << family;
    static Adware::Finding none;
    return none;
  }

  static MacSetting setting(std::string id, std::optional<bool> on, bool counts) {
    return {std::move(id), "name", "detail", on, std::nullopt, counts};
  }

  testenv::TempHome home;
  std::vector<MacSetting> settingRows = {setting("filevault", false, true), setting("firewall", true, true),
                                         setting("sip", std::nullopt, true), setting("xprotect", false, false)};
  std::optional<std::vector<Permission>> grants;
  std::string userListing;
  std::atomic<bool> holdSettings{false};
  std::atomic<int> helperListings{0};
  std::atomic<int> userListings{0};
  std::atomic<bool> approved{false};
  std::atomic<bool> agentOn{true};
  std::atomic<bool> holdLoads{false};
  std::atomic<bool> holdChecks{false};
  std::atomic<bool> helperAnswers{true};
  std::atomic<int> loads{0};
  std::atomic<int> appLists{0};
  std::atomic<int> helperMoves{0};
  std::vector<std::string> switches;  // written on a worker, read after the waits
};

TEST_F(SecurityModelTest, ScanLoadsAnIdleEmptyStartupModelAndFindsAdware) {
  BackgroundModel startup(startupServices(), nullptr);
  SecurityModel m(services(), nullptr);
  EXPECT_FALSE(m.done());
  EXPECT_EQ(m.findings(), 0);

  holdChecks = true;
  bool ended = false;
  m.scan(startup.job(), [&] { ended = true; });
  EXPECT_TRUE(m.scanning());
  m.scan(startup.job());  // dropped while one runs
  ASSERT_TRUE(testenv::waitUntil([&] { return appLists > 0; }));
  EXPECT_EQ(loads, 1);  // the empty, idle Startup model was loaded first
  holdChecks = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return ended; }));
  EXPECT_FALSE(m.scanning());
  EXPECT_TRUE(m.done());
  EXPECT_EQ(appLists, 1);
  EXPECT_FALSE(m.status());

  const std::vector<Adware::Finding> expected = {
      {"Genieo", "Genieo", {home / "Applications/Genieo.app"}, {}},
      {"Spigot", "com.spigot.agent", {agentPlist(), home / "bin/com.spigot.agent"}, {"com.spigot.agent"}},
  };
  EXPECT_EQ(m.adware(), expected);
  // FileVault off counts; the firewall is on, SIP unknown, and XProtect never counts.
  EXPECT_EQ(m.findings(), 3);

  // A loaded Startup model, or one loading, is not loaded again.
  scan(m, startup);
  EXPECT_EQ(loads, 1);
  BackgroundModel busy(startupServices(), nullptr);
  holdLoads = true;
  busy.load();
  scan(m, busy);
  EXPECT_EQ(m.adware().size(), 1u);  // the loading model's jobs were not there yet
  holdLoads = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return !busy.loading(); }));
  EXPECT_EQ(loads, 2);
}

// Rows of facilities Linux lacks are neither shown nor counted, whatever they
// say; the rest read in Linux's words (System Integrity Protection as the
// boot protection standing in for it), with a settings page only where one is.
TEST_F(SecurityModelTest, RowsLinuxLacksAreNeitherShownNorCounted) {
  BackgroundModel startup(startupServices(), nullptr);
  settingRows = {
      {"filevault", "FileVault", "Encrypts the disk, so a lost or stolen Mac can't be read", true,
       "com.apple.preference.security?FileVault", true},
      {"firewall", "Firewall", "Blocks unwanted incoming connections", false, "com.apple.preference.security?Firewall",
       true},
      {"gatekeeper", "Gatekeeper", "Checks apps", false, "com.apple.preference.security?General", true},
      {"sip", "System Integrity Protection", "Stops anything changing macOS's own files", false, std::nullopt, true},
      {"updates", "Automatic security updates", "Installs security fixes and XProtect updates by itself", false,
       "com.apple.Software-Update-Settings.extension", true},
      {"xprotect", "XProtect", "macOS's built-in malware check · version ?", false, std::nullopt, false}};
  SecurityServices s = services();
  s.canOpenPane = [](const std::string& pane) { return pane == "com.apple.preference.security?Firewall"; };
  SecurityModel m(std::move(s), nullptr);
  scan(m, startup);
  const std::vector<MacSetting> shown = {
      {"filevault", "Disk encryption", "Encrypts the disk, so a lost or stolen computer can't be read", true,
       std::nullopt, true},
      {"firewall", "Firewall", "Blocks unwanted incoming connections", false, "com.apple.preference.security?Firewall",
       true},
      {"sip", "Boot protection", "Stops anything changing Linux's own files", false, std::nullopt, true},
      {"updates", "Automatic security updates", "Installs security fixes by itself", false, std::nullopt, true}};
  EXPECT_EQ(m.settings(), shown);
  // The firewall, the boot protection and the updates are off, and the two adware findings; Gatekeeper off counts
  // for nothing.
  EXPECT_EQ(m.findings(), 5);
}

TEST_F(SecurityModelTest, AModelGoneBeforeTheStartupLoadEndsIsNotCalled) {
  BackgroundModel startup(startupServices(), nullptr);
  holdLoads = true;
  auto m = std::make_unique<SecurityModel>(services(), nullptr);
  m->scan(startup.job());
  ASSERT_TRUE(startup.loading());
  m.reset();  // the load's answer must reach nobody
  holdLoads = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return !startup.loading(); }));
  EXPECT_EQ(appLists, 0);
}

TEST_F(SecurityModelTest, LinuxAppsAreLookedAtBesideTheBundles) {
  testenv::writeFile(home / ".local/share/applications/com.genieo.helper.desktop",
                     "[Desktop Entry]\nType=Application\nName=Search Helper\nExec=helper\n");
  testenv::writeFile(home / ".local/share/flatpak/app/com.spigot.Search/current/active/metadata", "[Application]\n");
  testenv::writeFile(home / "Applications/com.vsearch.Agent.AppImage", "ELF");  // an AppImage no entry runs
  std::vector<Adware::Finding> found;
  for (Adware::Finding& f : Adware::find(SecurityServices::standard().apps(), {}, {}))
    if (f.files.front().starts_with(home.path())) found.push_back(std::move(f));  // the machine's own are not ours
  const std::vector<Adware::Finding> expected = {
      {"Genieo", "Genieo", {home / "Applications/Genieo.app"}, {}},
      {"VSearch", "com.vsearch.Agent", {home / "Applications/com.vsearch.Agent.AppImage"}, {}},
      {"Spigot", "com.spigot.Search", {home / ".local/share/flatpak/app/com.spigot.Search"}, {}},
      {"Genieo", "Search Helper", {home / ".local/share/applications/com.genieo.helper.desktop"}, {}},
  };
  EXPECT_EQ(found, expected);
}

TEST_F(SecurityModelTest, ResultsArePublishedInOrderThenTheProfiles) {
  BackgroundModel startup(startupServices(), nullptr);
  SecurityServices s = services();
  std::atomic<int> checked{0};  // the checks after the first that have answered
  auto counted = [&checked](auto check) {
    return [&checked, check] {
      auto answer = check();
      ++checked;
      return answer;
    };
  };
  s.permissions = counted(s.permissions);
  s.extensions = counted(s.extensions);
  s.managed = counted(s.managed);
  s.apps = counted(s.apps);
  SecurityModel m(s, nullptr);
  std::vector<std::string> order;
  auto note = [&](const char* what) { return [&order, what] { order.push_back(what); }; };
  QObject::connect(&m, &SecurityModel::settingsChanged, note("settings"));
  QObject::connect(&m, &SecurityModel::permissionsChanged, note("permissions"));
  QObject::connect(&m, &SecurityModel::extensionsChanged, note("extensions"));
  QObject::connect(&m, &SecurityModel::managedChanged, note("managed"));
  QObject::connect(&m, &SecurityModel::adwareChanged, note("adware"));
  QObject::connect(&m, &SecurityModel::profilesChanged, note("profiles"));

  // A slow first check holds back the publication of the others, not their work.
  holdSettings = true;
  bool ended = false;
  m.scan(startup.job(), [&] { ended = true; });
  ASSERT_TRUE(testenv::waitUntil([&] { return checked == 4; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(order.empty());
  holdSettings = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return ended; }));
  const std::vector<std::string> expected = {"settings", "permissions", "extensions", "managed", "adware", "profiles"};
  EXPECT_EQ(order, expected);
  // XProtect is not on Linux: its row is left out.
  EXPECT_EQ(m.settings(), (std::vector<MacSetting>{settingRows[0], settingRows[1], settingRows[2]}));
  EXPECT_FALSE(m.permissions());  // no database could be read
  EXPECT_EQ(m.extensions().size(), 1u);
  EXPECT_TRUE(m.managed());

  // Where the profiles come from, and whether the machine's may be missing.
  grants = std::vector<Permission>{};
  const struct {
    bool approved;
    bool helperAnswers;
    std::string userListing;
    std::vector<ConfigProfile> profiles;
    bool needAdmin;
  } cases[] = {
      {false, true, "", {}, true},  // nothing listed, still the machine's may be missing
      {false, true, "alice[1] attribute: profileIdentifier: com.example.vpn\n", {{"alice", "com.example.vpn"}}, true},
      {true, false, "", {}, true},  // the helper is silent: the user's own listing
      {true, true, "", {{"This Mac", "com.example.wifi"}}, false},
  };
  for (const auto& c : cases) {
    approved = c.approved;
    helperAnswers = c.helperAnswers;
    userListing = c.userListing;
    const int users = userListings;
    scan(m, startup);
    EXPECT_EQ(m.profiles(), c.profiles) << c.userListing;
    EXPECT_EQ(m.profilesNeedAdmin(), c.needAdmin) << c.approved << c.helperAnswers;
    EXPECT_EQ(userListings - users, c.needAdmin ? 1 : 0);
  }
  EXPECT_EQ(helperListings, 2);  // only while approved
  ASSERT_TRUE(m.permissions());
  EXPECT_TRUE(m.permissions()->empty());  // read, and empty: not absent
}

// Linux's forced settings stand as the profiles: read as the user (no admin
// note, no profiles tool), the ones no package placed counted among the
// findings, and a domain making the computer managed.
TEST_F(SecurityModelTest, ForcedSettingsAreTheProfilesOfLinux) {
  BackgroundModel startup(startupServices(), nullptr);
  SecurityServices s = services();
  std::vector<std::string> named;
  s.managed = [] { return false; };
  s.forced = [&named](const std::vector<BrowserExtension>& extensions) {
    for (const BrowserExtension& e : extensions) named.push_back(e.name);
    ConfigProfiles::Forced f;
    ConfigProfile policy{"Installs X by force", "Chrome policy · a.json", "An administrator removes it: sudo rm /a",
                         "/a", true};
    ConfigProfile packaged{"1 setting", "Firefox policy · policies.json", "Placed by the package firefox-esr", "/p",
                           false};
    ConfigProfile domain{"Joined to a domain", "Domain · example.com", "An administrator leaves it", "", false};
    f.profiles = {policy, packaged, domain};
    f.enrolled = true;
    return std::optional<ConfigProfiles::Forced>(f);
  };
  SecurityModel m(std::move(s), nullptr);
  approved = true;
  scan(m, startup);
  EXPECT_EQ(named, std::vector<std::string>{"X"});  // the scan's extensions name the forced ones
  ASSERT_EQ(m.profiles().size(), 3u);
  EXPECT_FALSE(m.profilesNeedAdmin());
  EXPECT_TRUE(m.managed());
  EXPECT_EQ(helperListings, 0);
  EXPECT_EQ(userListings, 0);
  // FileVault off, the two adware findings, and the policy no package placed.
  EXPECT_EQ(m.findings(), 4);
  const QVariantMap row = m.profilesList().at(0).toMap();
  EXPECT_EQ(row.value("removal").toString(), "An administrator removes it: sudo rm /a");
  EXPECT_TRUE(row.value("finding").toBool());
  EXPECT_FALSE(m.profilesList().at(1).toMap().value("finding").toBool());
}

TEST_F(SecurityModelTest, RemovingSwitchesJobsOffAndMovesFilesToTheTrash) {
  BackgroundModel startup(startupServices(), nullptr);
  SecurityModel m(services(), nullptr);
  scan(m, startup);
  const Adware::Finding agent = finding(m, "Spigot");
  const Adware::Finding app = finding(m, "Genieo");

  bool ended = false;
  m.remove(agent, startup.job(), [&] { ended = true; });
  EXPECT_TRUE(m.removing());
  m.remove(app, startup.job());  // dropped while one runs
  ASSERT_TRUE(testenv::waitUntil([&] { return ended; }));
  EXPECT_FALSE(m.removing());
  EXPECT_EQ(switches, std::vector<std::string>{"com.spigot.agent off"});
  EXPECT_EQ(m.status(), "com.spigot.agent moved to the Trash");
  EXPECT_EQ(m.adware(), std::vector<Adware::Finding>{app});
  EXPECT_EQ(m.findings(), 2);
  EXPECT_FALSE(fs::exists(agentPlist()));
  EXPECT_TRUE(fs::exists(home / ".local/share/Trash/files/com.spigot.agent"));
  EXPECT_TRUE(fs::exists(home / "Applications/Genieo.app"));
  EXPECT_EQ(loads, 2);  // reloaded once all was gone
  EXPECT_EQ(helperMoves, 0);

  // Files already gone and a job already off: nothing switched, nothing moved, yet it leaves the list.
  agentOn = false;
  scan(m, startup);
  startup.load();
  ASSERT_TRUE(testenv::waitUntil([&] { return !startup.loading(); }));
  const Adware::Finding again = finding(m, "Spigot");
  fs::remove_all(home / "Applications/Genieo.app");
  remove(m, startup, app);
  EXPECT_EQ(m.status(), "Genieo moved to the Trash");
  EXPECT_EQ(m.adware(), std::vector<Adware::Finding>{again});
  remove(m, startup, again);
  EXPECT_EQ(switches.size(), 1u);
  EXPECT_EQ(m.status(), "com.spigot.agent moved to the Trash");
  EXPECT_TRUE(m.adware().empty());
}

TEST_F(SecurityModelTest, FilesTheUserCannotMove) {
  BackgroundModel startup(startupServices(), nullptr);
  SecurityServices s = services();
  // The Trash refuses the user's move, as it refuses a file of another owner.
  s.trash = [](const std::vector<std::string>& paths) { return paths; };
  SecurityModel m(s, nullptr);
  scan(m, startup);
  const Adware::Finding app = finding(m, "Genieo");
  const int loadsBefore = loads;

  const struct {
    bool approved;
    bool helperAnswers;
    std::string status;
    size_t left;
  } cases[] = {
      {false, true, "Removing all of Genieo needs admin access", 2},
      {true, false, "Couldn't remove all of Genieo", 2},
      {true, true, "Genieo moved to the Trash", 1},
  };
  for (const auto& c : cases) {
    approved = c.approved;
    helperAnswers = c.helperAnswers;
    remove(m, startup, app);
    EXPECT_EQ(m.status(), c.status);
    EXPECT_EQ(m.adware().size(), c.left) << c.status;
  }
  EXPECT_EQ(helperMoves, 2);          // never without approval
  EXPECT_EQ(loads, loadsBefore + 1);  // reloaded only once the finding went
}

}  // namespace
