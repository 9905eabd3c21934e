// The startup scanner: launchctl's reports read from recorded outputs, the
// developer tool's JSON of a whole scan against a golden file, login items
// of the dump, and switching jobs on and off through the stand-ins.
#include "VantoroKit/Startup/BackgroundItems.h"
#include "VantoroKit/Startup/ItemChecks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "Platform/Files/Files.h"
#include "Platform/Services/Subprocess.h"
#include "tests/VantoroKit/Startup/FakeSigning.h"
#include "tests/VantoroKit/Startup/StartupWorld.h"

namespace {

using namespace startupworld;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Labels = std::set<std::string>;

std::string fixture(const std::string& name) { return testenv::readFile(kFixtures + "/" + name); }

TEST(BackgroundItems, LaunchctlReaders) {
  // "=> disabled" and "=> true" switch off; "enabled", "false" and an unindented line do not.
  EXPECT_EQ(BackgroundItems::disabledLabels(fixture("launchctl/print-disabled-gui.txt")),
            (Labels{"com.example.updater", "alpha.helper"}));
  EXPECT_EQ(BackgroundItems::disabledLabels("\t\"a\"\n\"b\" => disabled\n\t\"c\" => true\n"), (Labels{"c"}));
  // The heading and "-" give nothing, nor a line of other columns; pids give their label.
  EXPECT_EQ(BackgroundItems::listedLabels(fixture("launchctl/list.txt")), (Labels{"com.user.agent", "alpha.helper"}));
  EXPECT_EQ(BackgroundItems::listedLabels("-5\t0\tneg\n7\t0\ta\tb\n8\t\t0\t\tspaced\n"), (Labels{"neg", "spaced"}));
  // Only the services block counts, and only pids above 0.
  EXPECT_EQ(BackgroundItems::systemServiceLabels(fixture("launchctl/print-system.txt")),
            (Labels{"org.sample.daemon", "org.sample.list"}));
  EXPECT_EQ(BackgroundItems::systemServiceLabels("services = {\n 5 0 open.ended\n"), (Labels{"open.ended"}));
  EXPECT_EQ(BackgroundItems::systemServiceLabels("\tservices = {  \n 5 0 x\n  }\n 6 0 y\n"), (Labels{"x"}));
  for (auto* reader :
       {&BackgroundItems::disabledLabels, &BackgroundItems::listedLabels, &BackgroundItems::systemServiceLabels})
    EXPECT_TRUE(reader("").empty());
}

TEST(BackgroundItems, LaunchctlThatCannotStartGivesEmptySets) {
  World world;
  BackgroundItems::World w = world.world();
  w.launchctl = world.tools / "missing";
  w.systemctl = world.tools / "missing";
  EXPECT_TRUE(BackgroundItems::disabled("system", w).empty());
  EXPECT_TRUE(BackgroundItems::runningLabels(w).empty());
  EXPECT_TRUE(BackgroundItems::runningSystemLabels(w).empty());
}

TEST(BackgroundItems, StateAskedOnceInOrder) {
  World world;
  BackgroundItems::scan(std::nullopt, world.world());
  EXPECT_EQ(world.calls(),
            "launchctl print-disabled gui/501\nlaunchctl print-disabled system\nlaunchctl list\n"
            "systemctl --user list-units --state=running --type=service --no-legend --plain --no-pager\n"
            "launchctl print system\n"
            "systemctl list-units --state=running --type=service --no-legend --plain --no-pager\n");
}

// The developer tool's whole scan equals the golden file, with the fixture
// root, the private home and the files' creation dates written as placeholders.
TEST(BackgroundItems, DeveloperToolMatchesGolden) {
  World world;
  const std::string dump = world.tools / "dump.txt";
  testenv::writeFile(dump, world.dump());
  Subprocess::Result r = Subprocess::run(STARTUP_SCAN_TOOL,
                                         {"--home", world.home.path(), "--root", kRoot, "--launchctl", kLaunchctl,
                                          "--systemctl", kSystemctl, "--uid", "501", "--dump", dump},
                                         std::chrono::seconds(60));
  ASSERT_EQ(r.exitCode, 0);
  std::string out = std::regex_replace(r.output, std::regex(kRoot), "<root>");
  out = std::regex_replace(out, std::regex(world.home.path()), "<home>");
  // The dates are the checkout's (or none where the file system keeps none): NoDumpNoLoginItems checks them.
  out = std::regex_replace(out, std::regex("\"added\": (\"[0-9T:Z-]+\"|null)"), "\"added\": \"<date>\"");
  EXPECT_EQ(out, fixture("scan.json"));
  if (out != fixture("scan.json")) testenv::writeFile(std::string(VANTORO_BINARY_DIR) + "/startup-scan.json", out);
}

TEST(BackgroundItems, NoDumpNoLoginItems) {
  World world;
  auto scan = BackgroundItems::scan(std::nullopt, world.world());
  EXPECT_FALSE(scan.loginKnown);
  EXPECT_TRUE(scan.login.empty());
  ASSERT_EQ(scan.items.size(), 19u);
  for (const BackgroundItem& i : scan.items) {
    auto id = Files::identity(i.plist);
    ASSERT_TRUE(id);
    EXPECT_EQ(i.added.has_value(), id->birth.has_value()) << i.plist;
    if (i.added) {
      EXPECT_EQ(std::chrono::nanoseconds(i.added->time_since_epoch()).count(), *id->birth);
    }
  }
  // A dump without a record of this user still means something.
  scan = BackgroundItems::scan(BTM::parse("Records for UID 0\n#1:\nType: app (0x2)\nIdentifier: x\n"), world.world());
  EXPECT_TRUE(scan.loginKnown);
  EXPECT_TRUE(scan.login.empty());
}

TEST(BackgroundItems, LoginItemSignaturesAndRunningApps) {
  World world;
  fakesigning::StartupSigning signing;
  testenv::TempDir apps;
  const std::string bundle = apps / "Example.app";
  const std::string helperExe =
      bundle + "/Contents/Library/LoginItems/Example Helper.app/Contents/MacOS/Example Helper";
  testenv::writeFile(helperExe, "x");
  testenv::writeFile(apps / "sampled", "x");
  signing.reports[helperExe] = {CodeSigning::Status::valid, {std::nullopt, 0x2, {}}, {}};
  signing.reports[bundle] = {CodeSigning::Status::invalid, {}, {}};
  signing.reports[apps / "sampled"] = {CodeSigning::Status::unsignedCode, {}, {}};
  BackgroundItems::World w = world.world();
  w.signing = &signing;
  const std::string dump =
      "Records for UID 501\n"
      "#1:\nName: Example\nType: app (0x2)\nDisposition: [enabled] (1)\nIdentifier: 2.app\n"
      "URL: file://" +
      bundle +
      "/\nBundle Identifier: com.example.app\n"
      "#2:\nType: login item (0x4)\nDisposition: [disabled] (0)\nIdentifier: 4.helper\nParent Identifier: 2.app\n"
      "URL: Contents/Library/LoginItems/Example%20Helper.app\nBundle Identifier: com.example.helper\n"
      "Executable Path: Contents/Library/LoginItems/Example Helper.app/Contents/MacOS/Example Helper\n"
      "#3:\nName: Daemon\nType: daemon (0x10)\nDisposition: [enabled] (1)\nIdentifier: 16.d\n"
      "Executable Path: " +
      apps.path() + "/sampled\n";
  auto login = BackgroundItems::loginItems(BTM::parse(dump), w);
  ASSERT_EQ(login.size(), 3u);
  EXPECT_EQ(login[0].name, "Daemon");
  EXPECT_EQ(login[0].signature->kind, Signature::Kind::unsignedCode);  // an absolute executable
  EXPECT_EQ(login[1].name, "Example");
  EXPECT_EQ(login[1].signature->kind, Signature::Kind::broken);  // its URL's
  EXPECT_FALSE(login[1].running);
  // The relative executable is looked up inside the parent's bundle; the name comes from the URL.
  EXPECT_EQ(login[2].name, "Example Helper");
  EXPECT_EQ(login[2].kind, LoginItem::Kind::inside);
  EXPECT_EQ(login[2].appName, "Example");
  EXPECT_EQ(login[2].appURL, bundle);
  EXPECT_EQ(login[2].signature->kind, Signature::Kind::adhoc);
  EXPECT_FALSE(login[2].enabled);
  EXPECT_TRUE(login[2].running);
}

TEST(BackgroundItems, TitleAndOrder) {
  auto job = [](std::optional<std::string> program, std::optional<std::string> listed, std::string label) {
    BackgroundItem i;
    i.program = std::move(program);
    i.listedName = std::move(listed);
    i.label = std::move(label);
    return i;
  };
  EXPECT_EQ(BackgroundItems::title(job("/Applications/Example.app/Contents/MacOS/agent", "Listed", "l")), "Example");
  EXPECT_EQ(BackgroundItems::title(job("/A/B.app/C.app/x", std::nullopt, "l")), "B");
  EXPECT_EQ(BackgroundItems::title(job("agent", "Listed", "l")), "Listed");
  EXPECT_EQ(BackgroundItems::title(job(std::nullopt, std::nullopt, "l")), "l");
}

TEST(BackgroundItems, SwitchingAUserJobOffThenOn) {
  World world;
  BackgroundItem job;
  job.label = "com.example.updater";
  job.plist = kRoot + "/Library/LaunchAgents/com.example.updater.plist";
  job.scope = BackgroundItem::Scope::allUsers;
  ASSERT_TRUE(BackgroundItems::setEnabled(job, false, world.world()));
  // The bootout fails (not loaded); the switch still counts.
  EXPECT_EQ(world.calls(),
            "launchctl disable gui/501/com.example.updater\nlaunchctl bootout gui/501/com.example.updater\n");
  world.clearCalls();
  ASSERT_TRUE(BackgroundItems::setEnabled(job, true, world.world()));
  EXPECT_EQ(world.calls(), "launchctl enable gui/501/com.example.updater\n");

  world.clearCalls();
  setenv("STARTUP_LAUNCHCTL_STATUS", "1", 1);
  EXPECT_FALSE(BackgroundItems::setEnabled(job, false, world.world()));
  EXPECT_EQ(world.calls(), "launchctl disable gui/501/com.example.updater\n");
  BackgroundItems::World w = world.world();
  w.launchctl = world.tools / "missing";
  EXPECT_FALSE(BackgroundItems::setEnabled(job, true, w));
}

TEST(BackgroundItems, SwitchingUnitsAndAutostartEntries) {
  World world;
  auto scan = [&] { return BackgroundItems::scan(std::nullopt, world.world()).items; };
  auto find = [](const std::vector<BackgroundItem>& items, const std::string& label) {
    auto it = std::find_if(items.begin(), items.end(), [&](const BackgroundItem& i) { return i.label == label; });
    return it == items.end() ? std::optional<BackgroundItem>() : *it;
  };
  auto notes = find(scan(), "notes.service");
  ASSERT_TRUE(notes && notes->enabled && notes->running);
  world.clearCalls();
  EXPECT_TRUE(BackgroundItems::setEnabled(*notes, false, world.world()));
  EXPECT_TRUE(BackgroundItems::setEnabled(*notes, true, world.world()));
  setenv("STARTUP_SYSTEMCTL_STATUS", "1", 1);
  EXPECT_FALSE(BackgroundItems::setEnabled(*notes, false, world.world()));
  EXPECT_EQ(world.calls(),
            "systemctl --user disable --now -- notes.service\nsystemctl --user enable -- notes.service\n"
            "systemctl --user disable --now -- notes.service\n");

  // Every user's entry, hidden for this user by the copy in the home's autostart folder.
  auto tray = find(scan(), "tray.desktop");
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->scope, BackgroundItem::Scope::allUsers);
  EXPECT_EQ(tray->plist, kRoot + "/etc/xdg/autostart/tray.desktop");
  EXPECT_FALSE(tray->enabled);
  const std::string copy = world.home / ".config/autostart/tray.desktop";
  ASSERT_TRUE(BackgroundItems::setEnabled(*tray, true, world.world()));
  EXPECT_EQ(testenv::readFile(copy),
            "[Desktop Entry]\nType=Application\nName=Tray\nExec=\"/opt/Tray App/tray\" --minimized\n");
  EXPECT_TRUE(find(scan(), "tray.desktop")->enabled);
  ASSERT_TRUE(BackgroundItems::setEnabled(*tray, false, world.world()));
  EXPECT_THAT(testenv::readFile(copy), HasSubstr("[Desktop Entry]\nHidden=true\nType=Application\n"));
  EXPECT_FALSE(find(scan(), "tray.desktop")->enabled);

  // The user's own entry is switched in place.
  auto clock = find(scan(), "own-clock.desktop");
  ASSERT_TRUE(clock && clock->enabled && clock->running);
  ASSERT_TRUE(BackgroundItems::setEnabled(*clock, false, world.world()));
  EXPECT_FALSE(find(scan(), "own-clock.desktop")->enabled);
  EXPECT_THAT(testenv::readFile(world.home / ".config/autostart/own-clock.desktop"),
              HasSubstr("[Desktop Action New]\nExec=/usr/bin/not-this\n"));
  // A file that is no entry is never written.
  BackgroundItem stray = *clock;
  stray.plist = kRoot + "/etc/xdg/autostart/readme.desktop";
  EXPECT_FALSE(BackgroundItems::setEnabled(stray, false, world.world()));
}

// A unit's description and an entry's name title the rows; a timer stands
// for the service it starts (its program, its running state), which is not
// listed again unless something enables it by itself.
TEST(BackgroundItems, TimersAndTheNamesTheDesktopShows) {
  World world;
  auto items = BackgroundItems::scan(std::nullopt, world.world()).items;
  auto find = [&](const std::string& label) {
    auto it = std::find_if(items.begin(), items.end(), [&](const BackgroundItem& i) { return i.label == label; });
    return it == items.end() ? std::optional<BackgroundItem>() : *it;
  };
  auto cleanup = find("cleanup.timer");
  ASSERT_TRUE(cleanup);
  EXPECT_EQ(cleanup->scope, BackgroundItem::Scope::system);
  EXPECT_EQ(cleanup->starts, "cleanup.service");
  EXPECT_EQ(cleanup->program, "/usr/local/sbin/cleanup-reports");
  EXPECT_TRUE(cleanup->enabled);  // its link in timers.target.wants
  EXPECT_FALSE(cleanup->running);
  EXPECT_EQ(BackgroundItems::title(*cleanup), "Weekly clean-up of old reports");
  EXPECT_FALSE(find("cleanup.service"));
  // "Unit=" names a service a package ships; nothing enables the timer.
  auto rotate = find("rotate-now.timer");
  ASSERT_TRUE(rotate);
  EXPECT_EQ(rotate->starts, "logrotate.service");
  EXPECT_EQ(rotate->program, "/usr/sbin/logrotate");
  EXPECT_FALSE(rotate->enabled);
  // The user's timer runs while its service does.
  auto mirror = find("mirror.timer");
  ASSERT_TRUE(mirror);
  EXPECT_EQ(mirror->scope, BackgroundItem::Scope::user);
  EXPECT_EQ(mirror->starts, "mirror-photos.service");
  EXPECT_EQ(mirror->program, "rsync");
  EXPECT_TRUE(mirror->running);
  EXPECT_FALSE(find("mirror-photos.service"));
  // Titles: the description, the untranslated name, else the file name.
  EXPECT_EQ(BackgroundItems::title(*find("backup.service")), "Nightly backup");
  EXPECT_EQ(BackgroundItems::title(*find("dropbox.desktop")), "Dropbox");
  EXPECT_EQ(BackgroundItems::title(*find("tray.desktop")), "Tray");
  EXPECT_EQ(BackgroundItems::title(*find("notes.service")), "notes.service");
}

// Each instance of a template is named as the user typed it when enabling
// it: a description's %i shows it without its escapes, %I as systemd reads
// it, and a description that names none gets it added, never a form the
// user did not type.
TEST(BackgroundItems, AnInstanceIsNamedAsTyped) {
  World world;
  const std::string units = world.home / ".config/systemd/user";
  std::filesystem::create_directories(units + "/default.target.wants");
  const struct {
    const char* templ;
    const char* description;
    const char* instance;  // as the unit's name writes it
    const char* title;
  } cases[] = {
      {"tunnel@.service", "SSH tunnel to %i", "tunnel@work-vpn.service", "SSH tunnel to work-vpn"},
      {"tunnel@.service", "SSH tunnel to %i", "tunnel@work\\x2doffice.service", "SSH tunnel to work-office"},
      {"sync@.service", "Sync %I", "sync@media-usb.service", "Sync media/usb"},
      {"rclone@.service", "rclone mount", "rclone@my\\x20drive.service", "rclone mount (my drive)"},
  };
  for (const auto& c : cases) {
    testenv::writeFile(units + "/" + c.templ,
                       std::string("[Unit]\nDescription=") + c.description + "\n[Service]\nExecStart=/usr/bin/true\n");
    std::filesystem::create_symlink(std::string("../") + c.templ, units + "/default.target.wants/" + c.instance);
  }
  const auto items = BackgroundItems::scan(std::nullopt, world.world()).items;
  for (const auto& c : cases) {
    auto it = std::find_if(items.begin(), items.end(), [&](const BackgroundItem& i) { return i.label == c.instance; });
    ASSERT_NE(it, items.end()) << c.instance;
    EXPECT_EQ(BackgroundItems::title(*it), c.title) << c.instance;
  }
}

// A unit whose program lies on a drive that is not plugged in: its row has
// the program as the unit writes it, unknown, never left behind; one whose
// program is gone from the system's own disk is left behind.
TEST(BackgroundItems, AProgramOnAnUnpluggedDriveIsUnknown) {
  World world;
  const std::string units = world.home / ".config/systemd/user";
  std::filesystem::create_directories(units + "/default.target.wants");
  for (const auto& [unit, program] : {std::pair{"usbsync.service", "/media/vantoro-test-stick/bin/usbsync"},
                                      std::pair{"gone.service", "/opt/vantoro-test-gone/bin/gone"}}) {
    testenv::writeFile(units + "/" + unit, std::string("[Service]\nExecStart=") + program + "\n");
    std::filesystem::create_symlink(std::string("../") + unit, units + "/default.target.wants/" + unit);
  }
  const auto items = BackgroundItems::scan(std::nullopt, world.world()).items;
  auto find = [&](const std::string& label) {
    auto it = std::find_if(items.begin(), items.end(), [&](const BackgroundItem& i) { return i.label == label; });
    return it == items.end() ? std::optional<BackgroundItem>() : *it;
  };
  const auto usb = find("usbsync.service");
  ASSERT_TRUE(usb);
  EXPECT_EQ(usb->program, "/media/vantoro-test-stick/bin/usbsync");
  EXPECT_TRUE(usb->programUnknown);
  EXPECT_FALSE(ItemChecks::leftBehind(*usb));
  const auto gone = find("gone.service");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->program, "/opt/vantoro-test-gone/bin/gone");
  EXPECT_FALSE(gone->programUnknown);
  EXPECT_TRUE(ItemChecks::leftBehind(*gone));
}

// An instance of a template is a row of its own, titled by its template's
// description with the instance in it, and switched as systemd switches an
// instance: its own name, the link to its template made and removed.
TEST(BackgroundItems, SwitchingATemplateInstance) {
  World world;
  const std::string units = world.home / ".config/systemd/user";
  testenv::writeFile(units + "/rclone@.service",
                     "[Unit]\nDescription=rclone mount\n[Service]\nExecStart=/usr/bin/rclone mount %i: /mnt/%i\n");
  std::filesystem::create_symlink("../rclone@.service", units + "/default.target.wants/rclone@gdrive.service");
  auto scan = [&](const std::string& label) {
    for (const BackgroundItem& i : BackgroundItems::scan(std::nullopt, world.world()).items)
      if (i.label == label) return std::optional<BackgroundItem>(i);
    return std::optional<BackgroundItem>();
  };
  const auto gdrive = scan("rclone@gdrive.service");
  ASSERT_TRUE(gdrive);
  EXPECT_TRUE(gdrive->enabled);
  EXPECT_EQ(gdrive->scope, BackgroundItem::Scope::user);
  EXPECT_EQ(gdrive->plist, units + "/default.target.wants/rclone@gdrive.service");
  EXPECT_EQ(BackgroundItems::title(*gdrive), "rclone mount (gdrive)");
  EXPECT_FALSE(scan("rclone@.service"));
  world.clearCalls();
  ASSERT_TRUE(BackgroundItems::setEnabled(*gdrive, false, world.world()));
  EXPECT_EQ(world.calls(), "systemctl --user disable --now -- rclone@gdrive.service\n");
  EXPECT_FALSE(scan("rclone@gdrive.service"));  // systemd keeps nothing of an instance switched off
  world.clearCalls();
  ASSERT_TRUE(BackgroundItems::setEnabled(*gdrive, true, world.world()));
  EXPECT_EQ(world.calls(), "systemctl --user enable -- rclone@gdrive.service\n");
  ASSERT_TRUE(scan("rclone@gdrive.service"));
  EXPECT_EQ(std::filesystem::read_symlink(units + "/default.target.wants/rclone@gdrive.service"),
            units + "/rclone@.service");
}

// Switching a timer switches the timer, never its service.
TEST(BackgroundItems, SwitchingATimer) {
  World world;
  auto scan = [&](const std::string& label) {
    for (const BackgroundItem& i : BackgroundItems::scan(std::nullopt, world.world()).items)
      if (i.label == label) return i;
    ADD_FAILURE() << label;
    return BackgroundItem{};
  };
  BackgroundItem mirror = scan("mirror.timer");
  ASSERT_FALSE(mirror.enabled);
  world.clearCalls();
  ASSERT_TRUE(BackgroundItems::setEnabled(mirror, true, world.world()));
  EXPECT_EQ(world.calls(), "systemctl --user enable -- mirror.timer\n");
  EXPECT_TRUE(scan("mirror.timer").enabled);
  world.clearCalls();
  ASSERT_TRUE(BackgroundItems::setEnabled(mirror, false, world.world()));
  EXPECT_EQ(world.calls(), "systemctl --user disable --now -- mirror.timer\n");
  EXPECT_FALSE(scan("mirror.timer").enabled);
}

// A unit of /etc/systemd/user is on for everyone by the administrator's
// link; switched off for this user it is masked in the user's own folder,
// reads off after a reload and stays off (the administrator's link stays),
// and switched on again it is unmasked.
TEST(BackgroundItems, AnAllUsersUnitSwitchedOffForThisUserLasts) {
  World world;
  auto mail = [&] {
    for (const BackgroundItem& i : BackgroundItems::scan(std::nullopt, world.world()).items)
      if (i.label == "mail-notify.service") return i;
    ADD_FAILURE();
    return BackgroundItem{};
  };
  BackgroundItem unit = mail();
  ASSERT_EQ(unit.scope, BackgroundItem::Scope::allUsers);
  ASSERT_TRUE(unit.enabled);
  world.clearCalls();
  ASSERT_TRUE(BackgroundItems::setEnabled(unit, false, world.world()));
  EXPECT_EQ(world.calls(), "systemctl --user mask --now -- mail-notify.service\n");
  const std::string mask = world.home / ".config/systemd/user/mail-notify.service";
  EXPECT_EQ(std::filesystem::read_symlink(mask), "/dev/null");
  EXPECT_TRUE(std::filesystem::is_symlink(kRoot + "/etc/systemd/user/default.target.wants/mail-notify.service"));
  // The reload: off, still an all-users unit, and the mask is no unit of the user's own.
  auto items = BackgroundItems::scan(std::nullopt, world.world()).items;
  EXPECT_EQ(std::count_if(items.begin(), items.end(),
                          [](const BackgroundItem& i) { return i.label == "mail-notify.service"; }),
            1);
  EXPECT_FALSE(mail().enabled);
  EXPECT_EQ(mail().scope, BackgroundItem::Scope::allUsers);

  const BackgroundItem off = mail();
  world.clearCalls();
  ASSERT_TRUE(BackgroundItems::setEnabled(off, true, world.world()));
  EXPECT_EQ(world.calls(),
            "systemctl --user unmask -- mail-notify.service\nsystemctl --user enable -- mail-notify.service\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(mask)));
  EXPECT_TRUE(mail().enabled);

  // A refused mask changes nothing.
  setenv("STARTUP_SYSTEMCTL_STATUS", "1", 1);
  EXPECT_FALSE(BackgroundItems::setEnabled(mail(), false, world.world()));
  unsetenv("STARTUP_SYSTEMCTL_STATUS");
  EXPECT_TRUE(mail().enabled);
}

}  // namespace
