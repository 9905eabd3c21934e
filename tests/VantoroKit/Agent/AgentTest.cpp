// The agent's pass in a private home: notifications go to a notification
// server on a private session bus, the battery is read from a fixture /sys,
// apps, leftovers and startup files are real files, the scheduled clean is
// the real Auto Clean engine moving real files to the Trash, and the update
// check asks the HTTPS test server. The program links the engines only: a
// model the pass reached for would fail to link here. Only the disk's free space and SMART reading
// are handed in, since no test can make a disk fill up or fail.
#include "VantoroKit/Agent/Agent.h"

#include "Platform/Text/Words.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>

#include "Platform/Services/Settings.h"
#include "Platform/Text/ByteCountFormatter.h"
#include "Platform/Text/Text.h"
#include "VantoroKit/Agent/LoginItemWatch.h"
#include "VantoroKit/AutoClean/AutoCleaner.h"
#include "VantoroKit/AutoClean/ProcessLock.h"
#include "VantoroKit/Health/HealthHistory.h"
#include "VantoroKit/Junk/JunkPlaces.h"
#include "VantoroShared/WidgetSnapshot.h"
#include "tests/LinuxApps.h"
#include "tests/TestEnv.h"
#include "tests/TestNotifications.h"
#include "tests/VantoroKit/Updates/AppsTree.h"
#include "tests/VantoroKit/Updates/UpdatesWorld.h"

namespace {

namespace fs = std::filesystem;
constexpr int64_t GB = 1'000'000'000;

// A category of safe junk.
JunkCategory caches(std::vector<FileItem> items) {
  JunkCategory c;
  c.name = "App caches";
  c.items = std::move(items);
  c.enabled = true;
  return c;
}

DiskHealth reading(const std::string& smart) {
  DiskHealth h;
  h.name = "SSD";
  h.smart = smart;
  return h;
}

std::string sizeText(int64_t bytes) {
  return ByteCountFormatter::string(bytes, ByteCountFormatter::Style::file, false);
}

class AgentTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!bus.running()) GTEST_SKIP() << "dbus-daemon is not installed";
    server = std::make_unique<testenv::NotificationServer>();
    if (!server->ready()) GTEST_SKIP() << "no notification server on the private bus";
    Places::Roots system;
    system.root = home / "system";
    system.dataDirs = {home / "system/usr/share"};
    roots = Places::ofHome(home.path(), "", system);
    now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    battery(0.95);
  }

  // A battery that holds `health` of its design capacity; none for a negative value.
  void battery(double health) {
    const std::string bat = home / "machine/sys/class/power_supply/BAT0/";
    fs::remove_all(home / "machine");
    if (health < 0) return;
    testenv::writeFile(bat + "type", "Battery\n");
    testenv::writeFile(bat + "present", "1\n");
    testenv::writeFile(bat + "status", "Discharging\n");
    testenv::writeFile(bat + "energy_full_design", "1000000\n");
    testenv::writeFile(bat + "energy_full", std::to_string(std::llround(health * 1000000)) + "\n");
    testenv::writeFile(bat + "energy_now", "500000\n");
  }

  void app(const std::string& name, const std::string& id) {
    appstree::bundle(home / ("Applications/" + name + ".app"), {{"CFBundleIdentifier", id}});
  }

  Agent::Services services() {
    Agent::Services s = Agent::Services::standard();
    s.now = [this] { return now; };
    s.battery = [this] { return HealthProbe::battery(home / "machine"); };
    s.volume = [this] { return volume; };
    s.disk = [this] { return disk; };
    s.installedSoftware = [this] { return InstalledSoftware::Snapshot::read(roots); };
    // The running apps are those of the test's own machine folder, where none run: other
    // test programs run app bundles of their own meanwhile.
    s.installedIDs = [this](Agent::Services::Installed software) {
      std::set<std::string> out;
      for (const std::string& id : Leftovers::installedIDs({home / "Applications"}, software, home / "machine"))
        out.insert(Text::lowercased(id));
      return out;
    };
    s.leftovers = [this](const std::set<std::string>& installed, Agent::Services::Installed software) {
      std::vector<LeftoverGroup> groups = Leftovers::find(home / "Library", installed, software);
      if (leftoverBytes)
        for (LeftoverGroup& g : groups)
          for (size_t i = 0; i < g.items.size(); ++i) g.items[i].size = i == 0 ? *leftoverBytes : 0;
      return groups;
    };
    s.loginItems = [this] { return LoginItemWatch::current(LoginItemWatch::places(roots)); };
    if (cleanJunk) s.cleanJunk = cleanJunk;
    s.junk = [this] {
      ++junkScans;
      return junk;
    };
    return s;
  }

  // One pass; what it showed, as "title | body".
  std::vector<std::string> pass() {
    const size_t before = server->shown().size();
    Agent::run(services());
    std::vector<std::string> out;
    const auto shown = server->shown();
    for (size_t i = before; i < shown.size(); ++i) out.push_back(shown[i].title + " | " + shown[i].body);
    return out;
  }

  Settings& d() { return Settings::standard(); }
  std::optional<WidgetSnapshot> widget() { return WidgetSnapshot::read(*WidgetSnapshot::container()); }

  testenv::TempHome home;
  testenv::PrivateSessionBus bus;
  std::unique_ptr<testenv::NotificationServer> server;
  Places::Roots roots;
  double now = 0;
  FS::VolumeStats volume{500 * GB, 100 * GB, 100 * GB};
  std::optional<DiskHealth> disk;
  std::vector<JunkCategory> junk;
  int junkScans = 0;
  // Each group's size, set on its found items: a real file's size is whole blocks.
  std::optional<int64_t> leftoverBytes;
  // The scheduled clean's junk scan; the real one over the private home when empty.
  std::function<std::vector<JunkCategory>()> cleanJunk;
};

TEST_F(AgentTest, FirstRunRemembersAppsAndStartupFilesAndFeedsTheWidget) {
  app("Editor", "com.Example.Editor");
  testenv::writeFile(home / "Library/LaunchAgents/com.example.updater.plist", "x");
  testenv::writeFile(home / ".cache/app/blob", std::string(10000, 'x'));
  using JunkScanner::places::item;
  junk = {caches({item(home / ".cache/app/blob", 12288, true), item(home / ".cache/app/other", 4096, false)})};

  EXPECT_TRUE(pass().empty());
  EXPECT_EQ(d().getStringList(Agent::kInstalledApps), std::vector<std::string>{"com.example.editor"});
  EXPECT_EQ(d().getStringList(Agent::kLoginItems),
            std::vector<std::string>{home / "Library/LaunchAgents/com.example.updater.plist"});
  EXPECT_EQ(d().getDouble(Agent::kJunkMeasured), now);
  ASSERT_TRUE(widget());
  EXPECT_EQ(widget()->junk, 12288);
  EXPECT_EQ(widget()->batteryHealth, 0.95);
  // Today's battery point is recorded once; the next run only refreshes the widget.
  EXPECT_EQ(HealthHistory::shared().load().size(), 1u);
  EXPECT_TRUE(pass().empty());
  EXPECT_EQ(junkScans, 1);
}

TEST_F(AgentTest, LowDiskAlarmFiresOncePerEpisode) {
  const std::string latch = "agent.alarm.lowDisk";
  const std::string posted =
      "Your disk is almost full | Only 9.5 GB free on " + Words::diskName() + ". Open Vantoro to make room.";
  d().set(Agent::kWarnLowDiskGB, "twelve");  // not an integer: 10 GB
  struct Step {
    int64_t free;
    std::vector<std::string> shown;
    bool latched;
  };
  const Step steps[] = {
      {9'500'000'000, {posted}, true},
      {9'500'000'000, {}, true},
      {10'800'000'000, {}, true},  // within 1 GB above the threshold
      {11 * GB, {}, true},         // exactly at the clear level
      {11'200'000'000, {}, false},
      {10 * GB, {}, false},  // exactly at the threshold
      {9 * GB,
       {"Your disk is almost full | Only 9 GB free on " + Words::diskName() + ". Open Vantoro to make room."},
       true},
  };
  for (const Step& s : steps) {
    volume.free = s.free;
    EXPECT_EQ(pass(), s.shown) << s.free;
    EXPECT_EQ(d().getBool(latch), s.latched) << s.free;
  }
  // Unreadable figures leave the latch alone; switching the warning off clears it.
  volume = {};
  pass();
  EXPECT_TRUE(d().getBool(latch));
  d().set("warnLowDisk", false);
  volume = {500 * GB, 1 * GB, 1 * GB};
  EXPECT_TRUE(pass().empty());
  EXPECT_FALSE(d().contains(latch));
}

TEST_F(AgentTest, WornBatteryAndFailingDiskAlarms) {
  d().set("warnBatteryWorn", true);
  d().set("warnDiskHealth", true);
  const std::string battery = "agent.alarm.batteryWorn", diskLatch = "agent.alarm.diskHealth";

  // Exactly 0.80 is not under 80%: nothing is raised.
  this->battery(0.8);
  EXPECT_TRUE(pass().empty());
  EXPECT_FALSE(d().contains(battery));

  this->battery(0.795);
  disk = reading("Failing");
  EXPECT_EQ(pass(),
            (std::vector<std::string>{
                "Your battery is worn | It holds 80% of what it did new. Under 80% counts as worn.",
                "Your disk reports a problem | Its self-check says Failing. Back up now, and have it checked."}));
  EXPECT_TRUE(d().getBool(battery));
  EXPECT_TRUE(d().getBool(diskLatch));
  ASSERT_TRUE(widget());
  EXPECT_TRUE(widget()->diskFailing);

  // Between 0.80 and 0.82 the alarm stays raised; from 0.82 it clears.
  this->battery(0.81);
  // A verified disk whose NVMe log warns is still failing.
  disk->smart = "Verified";
  disk->wear = NVMeLog{};
  disk->wear->criticalWarning = 1;
  EXPECT_TRUE(pass().empty());
  EXPECT_TRUE(d().getBool(battery));
  EXPECT_TRUE(d().getBool(diskLatch));
  this->battery(0.82);
  disk->wear->criticalWarning = 0;
  disk->wear->spare = 100;
  disk->wear->spareThreshold = 10;
  EXPECT_TRUE(pass().empty());
  EXPECT_FALSE(d().contains(battery));
  EXPECT_FALSE(d().contains(diskLatch));

  // No battery and no disk reading: nothing judged, latches kept.
  d().set(battery, true);
  d().set(diskLatch, true);
  this->battery(-1);
  disk.reset();
  EXPECT_TRUE(pass().empty());
  EXPECT_TRUE(d().getBool(battery));
  EXPECT_TRUE(d().getBool(diskLatch));
}

TEST_F(AgentTest, RefusedNotificationsAreTriedAgainNextRun) {
  server.reset();  // nobody shows notifications on the bus now
  volume.free = 1 * GB;
  Agent::run(services());
  EXPECT_FALSE(d().contains("agent.alarm.lowDisk"));
  server = std::make_unique<testenv::NotificationServer>();
  ASSERT_TRUE(server->ready());
  EXPECT_EQ(pass().size(), 1u);
  EXPECT_TRUE(d().getBool("agent.alarm.lowDisk"));
}

TEST_F(AgentTest, LeftoversOfRemovedAppsAreReportedOnce) {
  app("Editor", "com.example.editor");
  app("Notes", "org.example.notes");
  app("Paint", "org.example.paint");
  app("Viewer", "org.example.viewer");
  testenv::writeFile(home / "Library/Application Support/com.example.editor/data", std::string(12'000'000, 'x'));
  testenv::writeFile(home / "Library/Caches/org.example.notes/c", std::string(4'000'000, 'x'));
  testenv::writeFile(home / "Library/Preferences/org.example.paint.plist", std::string(3'000'000, 'x'));
  testenv::writeFile(home / "Library/Caches/org.example.viewer/c", std::string(4'000, 'x'));
  EXPECT_TRUE(pass().empty());  // first run: remembered only

  fs::remove_all(home / "Applications/Editor.app");
  EXPECT_EQ(pass(), std::vector<std::string>{
                        "Editor left 12 MB behind | Open Vantoro → Applications → Leftovers to clear it."});
  EXPECT_TRUE(pass().empty());  // reported once

  // Two apps at once are summed.
  fs::remove_all(home / "Applications/Notes.app");
  fs::remove_all(home / "Applications/Paint.app");
  const auto shown = pass();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].starts_with("Removed apps left 7")) << shown[0];

  // Too little to mention, and not reported later either.
  fs::remove_all(home / "Applications/Viewer.app");
  EXPECT_TRUE(pass().empty());
  EXPECT_TRUE(pass().empty());
  EXPECT_TRUE(d().getStringList(Agent::kInstalledApps).empty());
}

// The floor itself is too little to mention, and the app is not reported
// later either; one byte more is mentioned.
TEST_F(AgentTest, LeftoversOfExactlyTheFloorAreNotMentioned) {
  app("Editor", "com.example.editor");
  app("Notes", "org.example.notes");
  testenv::writeFile(home / "Library/Caches/com.example.editor/c", "x");
  testenv::writeFile(home / "Library/Caches/org.example.notes/c", "x");
  EXPECT_TRUE(pass().empty());  // first run: remembered only

  leftoverBytes = Agent::kLeftoversFloor;
  fs::remove_all(home / "Applications/Editor.app");
  EXPECT_TRUE(pass().empty());
  EXPECT_TRUE(pass().empty());

  leftoverBytes = Agent::kLeftoversFloor + 1;
  fs::remove_all(home / "Applications/Notes.app");
  const auto shown = pass();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].starts_with("Notes left ")) << shown[0];
}

// Software removed on Linux shows in the system's records, not as a bundle
// that disappeared: a package removed with its configuration left, an entry
// whose program is gone. The notice counts the groups the Leftovers page
// lists for them, once, and never older removals.
TEST_F(AgentTest, LeftoversOfSoftwareTheSystemRecordsAsRemoved) {
  const std::string status = home / "system/var/lib/dpkg/status";
  testenv::writeFile(status, "Package: old\nStatus: deinstall ok config-files\n");  // removed long ago
  testenv::writeFile(home / ".old/data", std::string(9'000'000, 'x'));
  const std::string slack = home / "system/usr/bin/slack";
  testenv::writeFile(slack, "#!/bin/sh\n");
  fs::permissions(slack, fs::perms::owner_all);
  testenv::writeFile(home / ".local/share/applications/slack.desktop",
                     "[Desktop Entry]\nName=Slack\nExec=/usr/bin/slack %U\n");
  testenv::writeFile(home / ".config/Slack/data", std::string(7'000'000, 'x'));
  testenv::writeFile(home / ".zoom/data", std::string(6'000'000, 'x'));
  EXPECT_TRUE(pass().empty());  // first run: remembered only

  // Zoom removed with apt: its folder is the page's group "zoom".
  testenv::writeFile(status,
                     "Package: old\nStatus: deinstall ok config-files\n\n"
                     "Package: zoom\nStatus: deinstall ok config-files\n");
  EXPECT_EQ(pass(),
            std::vector<std::string>{"Zoom left 6 MB behind | Open Vantoro → Applications → Leftovers to clear it."});
  EXPECT_TRUE(pass().empty());  // reported once

  // Slack's program gone, its entry left: with a bundle removed at the same time, summed.
  app("Editor", "com.example.editor");
  testenv::writeFile(home / "Library/Caches/com.example.editor/c", std::string(2'000'000, 'x'));
  EXPECT_TRUE(pass().empty());
  fs::remove(slack);
  fs::remove_all(home / "Applications/Editor.app");
  const auto shown = pass();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].starts_with("Removed apps left 9")) << shown[0];
  EXPECT_TRUE(pass().empty());
}

TEST_F(AgentTest, NewStartupFilesAreNamed) {
  const std::string agents = home / "Library/LaunchAgents/";
  testenv::writeFile(agents + "old.plist", "x");
  EXPECT_TRUE(pass().empty());
  testenv::writeFile(agents + "x.plist", "x");
  EXPECT_EQ(pass(),
            std::vector<std::string>{
                "x now starts with your computer | Open Vantoro → Startup & Security → Startup to see what they are."});
  testenv::writeFile(agents + "b.plist", "x");
  testenv::writeFile(home / ".config/systemd/user/a.service", "x");
  fs::remove(agents + "old.plist");
  EXPECT_EQ(pass(),
            std::vector<std::string>{"2 new items start with your computer | Open Vantoro → Startup & Security → "
                                     "Startup to see what they are."});
  fs::remove(agents + "x.plist");
  EXPECT_TRUE(pass().empty());
  // A user timer starts its job by itself: a new one is named as well.
  testenv::writeFile(home / ".config/systemd/user/nightly.timer", "[Timer]\nOnCalendar=daily\n");
  EXPECT_EQ(pass(), std::vector<std::string>{"nightly now starts with your computer | Open Vantoro → Startup & "
                                             "Security → Startup to see what they are."});
  // A service and the timer that starts it are one job: by its name, or by the timer's "Unit=".
  const std::string units = home / ".config/systemd/user/";
  testenv::writeFile(units + "backup.service", "[Service]\nExecStart=/usr/bin/true\n");
  testenv::writeFile(units + "backup.timer", "[Timer]\nOnCalendar=daily\n");
  EXPECT_EQ(pass(), std::vector<std::string>{"backup now starts with your computer | Open Vantoro → Startup & "
                                             "Security → Startup to see what they are."});
  testenv::writeFile(units + "photos-sync.service", "[Service]\nExecStart=/usr/bin/true\n");
  testenv::writeFile(units + "weekly.timer", "[Timer]\nOnCalendar=weekly\nUnit=photos-sync.service\n");
  EXPECT_EQ(pass(), std::vector<std::string>{"weekly now starts with your computer | Open Vantoro → Startup & "
                                             "Security → Startup to see what they are."});
  // A timer that starts another service leaves a new service of its own name a job of its own.
  testenv::writeFile(units + "mail.service", "[Service]\nExecStart=/usr/bin/true\n");
  testenv::writeFile(units + "mail.timer", "[Timer]\nOnCalendar=hourly\nUnit=fetch.service\n");
  EXPECT_EQ(pass(), std::vector<std::string>{"2 new items start with your computer | Open Vantoro → Startup & "
                                             "Security → Startup to see what they are."});
}

TEST_F(AgentTest, ScheduledCleanReportsWhatItFreedAndRemeasuresJunk) {
  const std::string blob = home / ".cache/app/blob";
  testenv::writeFile(blob, std::string(100'000, 'x'));
  cleanJunk = [blob] {
    const bool there = fs::exists(blob);
    return std::vector<JunkCategory>{caches({JunkScanner::places::item(blob, there ? 102400 : 0, there)})};
  };
  d().set(AutoCleaner::kEnabled, true);
  d().set(AutoCleaner::kLastRun, now - 8 * 86400);
  d().set(Agent::kJunkMeasured, now - 10);  // measured just now, but a clean changes it

  const auto shown = pass();
  EXPECT_FALSE(fs::exists(blob));
  const int64_t freed = d().getInt(AutoCleaner::kLastFreed);
  ASSERT_GT(freed, 0);
  EXPECT_EQ(shown, std::vector<std::string>{"Auto Clean freed " + sizeText(freed) +
                                            " | Everything it moved is in History, ready to restore."});
  EXPECT_EQ(junkScans, 1);
  EXPECT_EQ(d().getDouble(AutoCleaner::kLastRun), now);

  // Due again a week later while another clean holds the lock: this pass
  // cleans nothing and says nothing of the earlier figure.
  now += 7 * 86400;
  {
    auto held = ProcessLock::take(AutoCleaner::lockPath());
    ASSERT_TRUE(held);
    EXPECT_TRUE(pass().empty());
  }
  EXPECT_EQ(d().getInt(AutoCleaner::kLastFreed), freed);

  // Due again a week later; nothing left to free, so nothing to say.
  now += 7 * 86400;
  EXPECT_TRUE(pass().empty());
  EXPECT_EQ(d().getInt(AutoCleaner::kLastFreed), 0);
  EXPECT_EQ(junkScans, 3);
}

TEST_F(AgentTest, JunkIsMeasuredAgainAfterSixHours) {
  d().set(Agent::kJunkMeasured, now - 21600);
  pass();
  EXPECT_EQ(junkScans, 0);
  EXPECT_EQ(d().getDouble(Agent::kJunkMeasured), now - 21600);
  d().set(Agent::kJunkMeasured, now - 21601);
  pass();
  EXPECT_EQ(junkScans, 1);
  EXPECT_EQ(d().getDouble(Agent::kJunkMeasured), now);
}

TEST_F(AgentTest, WeeklyUpdateCheckCountsUpdates) {
  updatesworld::World w;  // its own home: the settings below are its
  if (!w.ready()) GTEST_SKIP() << w.whyNot();
  w.editorWithFeed();
  Agent::Services s = services();
  s.updates = [&] { return w.services(); };
  Settings::standard().set("checkUpdatesWeekly", true);
  const size_t before = server->shown().size();
  Agent::run(s);
  const auto shown = server->shown();
  ASSERT_EQ(shown.size(), before + 1);
  EXPECT_EQ(shown.back().title, "1 app update available");
  EXPECT_EQ(shown.back().body, "Open Vantoro → Applications → App Updates to see them.");
  EXPECT_TRUE(Settings::standard().getDate(Updates::kLastCheckKey));
  // Checked just now: not due on the next run.
  Agent::run(s);
  EXPECT_EQ(w.calls(), std::vector<std::string>{"check"});
}

TEST_F(AgentTest, WeeklyUpdateCheckCountsFlatpakUpdates) {
  updatesworld::World w;
  if (!w.ready()) GTEST_SKIP() << w.whyNot();
  linuxapps::World linux(w.home.path(), VANTORO_FIXTURES);  // Editor and Locked have updates
  w.linuxApps = true;
  Agent::Services s = services();
  s.updates = [&] { return w.services(); };
  Settings::standard().set("checkUpdatesWeekly", true);
  const size_t before = server->shown().size();
  Agent::run(s);
  const auto shown = server->shown();
  ASSERT_EQ(shown.size(), before + 1);
  EXPECT_EQ(shown.back().title, "2 app updates available");
  EXPECT_EQ(linux.calls().find("update "), std::string::npos);  // counted, never installed
}

}  // namespace
