// The readers of systemd units and autostart entries, on the texts where
// they could go wrong: ExecStart lists and prefixes, quoting, the groups of
// a desktop entry, systemctl's status marks and the generator's unit names.
#include "Platform/Services/StartupEntries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "tests/TestAccount.h"
#include "tests/TestEnv.h"

namespace {

using std::nullopt;

TEST(StartupEntries, UnitCommandLine) {
  const std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>> cases = {
      {"[Service]\nExecStart=/usr/bin/a -x\n", std::vector<std::string>{"/usr/bin/a", "-x"}},
      {"[Service]\nExecStart=/usr/bin/a\nExecStart=/usr/bin/b\n", std::vector<std::string>{"/usr/bin/a"}},
      {"[Service]\nExecStart=/usr/bin/a\nExecStart=\nExecStart=/usr/bin/b\n", std::vector<std::string>{"/usr/bin/b"}},
      {"[Service]\nExecStart=/usr/bin/a\nExecStart=\n", nullopt},
      {"[Service]\nExecStart=-+!/usr/bin/a\n", std::vector<std::string>{"/usr/bin/a"}},
      {"[Service]\nExecStart=@/usr/bin/a argv0 -x\n", std::vector<std::string>{"/usr/bin/a", "-x"}},
      {"[Service]\nExecStart = \"/opt/My App/run\" --x\n", std::vector<std::string>{"/opt/My App/run", "--x"}},
      {"[Service]\nExecStart='/opt/a b'/run \"c\\\"d\" e\\x41\\tf\n",
       std::vector<std::string>{"/opt/a b/run", "c\"d", "eA\tf"}},
      {"[Service]\nExecStart=/usr/bin/a ; /usr/bin/b\n", std::vector<std::string>{"/usr/bin/a"}},
      {"[Service]\nExecStart=\\\n  /usr/bin/continued \\\n  --flag\n",
       std::vector<std::string>{"/usr/bin/continued", "--flag"}},
      {"[Unit]\nExecStart=/usr/bin/not-service\n", nullopt},
      {"[Service]\n# ExecStart=/usr/bin/commented\n;ExecStart=/x\nExecStartPre=/usr/bin/pre\n", nullopt},
      {"[Service]\nExecStart=\"\"\n", nullopt},
      {"[Service]\nExecStart=\"/unclosed\n", nullopt},
      {"", nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(StartupEntries::unitCommandLine(text), want) << text;
}

// A unit's program is judged with the manager's specifiers expanded and
// through env and a shell, as the Exec reader sees a desktop entry's.
TEST(StartupEntries, UnitCommandWithSpecifiers) {
  using DesktopEntry::Command;
  using Kind = Command::Kind;
  const StartupEntries::Specifiers user{"/home/ann",
                                        "ann",
                                        "1000",
                                        "/run/user/1000",
                                        "/home/ann/.config",
                                        "/home/ann/.config",
                                        "/home/ann/.cache",
                                        "/home/ann/.config/log"};
  const struct {
    std::string execStart;
    std::optional<Command> command;
  } cases[] = {
      {"%h/.local/bin/syncd --daemon", Command{Kind::path, "/home/ann/.local/bin/syncd"}},
      {"/usr/bin/env SYNC_HOME=%S/sync %h/bin/sync", Command{Kind::path, "/home/ann/bin/sync"}},
      {"/bin/sh -c 'exec %E/tools/run'", Command{Kind::path, "/home/ann/.config/tools/run"}},
      {"%C/x/%u-%U", Command{Kind::path, "/home/ann/.cache/x/ann-1000"}},
      {"%t/agent", Command{Kind::path, "/run/user/1000/agent"}},
      {"/opt/100%%/run", Command{Kind::path, "/opt/100%/run"}},
      {"syncd --from=%n", Command{Kind::name, "syncd"}},  // an unknown one in an argument changes nothing
      {"%n-run", nullopt},                                // nor is a program with one known
      {"/usr/bin/flatpak run org.example.Sync", Command{Kind::flatpak, "org.example.Sync"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StartupEntries::unitCommand("[Service]\nExecStart=" + c.execStart + "\n", user), c.command)
        << c.execStart;
  EXPECT_EQ(StartupEntries::expandSpecifiers("%h%", user), nullopt);
  const auto system = StartupEntries::Specifiers::forSystem();
  EXPECT_EQ(StartupEntries::expandSpecifiers("%h|%u|%U|%t|%E|%S|%C|%L", system),
            "/root|root|0|/run|/etc|/var/lib|/var/cache|/var/log");
  // A user manager's state and logs: the configuration folder, as systemd 252 documents.
  Places::Roots r;
  r.home = "/home/ann";
  r.configHome = "/home/ann/.config";
  r.cacheHome = "/home/ann/.cache";
  r.stateHome = "/home/ann/.local/state";
  r.userName = "ann";
  EXPECT_EQ(StartupEntries::expandSpecifiers("%S|%C|%L", StartupEntries::Specifiers::forUser(r, 1000)),
            "/home/ann/.config|/home/ann/.cache|/home/ann/.config/log");
}

TEST(StartupEntries, UnitFileDescriptionAndTimerUnit) {
  const struct {
    std::string text;
    std::optional<std::string> description, timerUnit;
  } cases[] = {
      {"[Unit]\nDescription=Nightly backup\n[Service]\nExecStart=/x\n", "Nightly backup", nullopt},
      {"[Unit]\nDescription=First\nDescription=Second\n", "Second", nullopt},  // the last one set
      {"[Unit]\nDescription=First\nDescription=\n", nullopt, nullopt},         // cleared
      {"[Service]\nDescription=not here\n", nullopt, nullopt},
      {"[Unit]\nDescription=Weekly clean-up\n[Timer]\nOnCalendar=weekly\nUnit = clean.service\n", "Weekly clean-up",
       "clean.service"},
      {"[Timer]\nUnit=\n", nullopt, nullopt},
      {"[Install]\nUnit=a.service\n", nullopt, nullopt},
  };
  for (const auto& c : cases) {
    const auto f = StartupEntries::unitFile(c.text);
    EXPECT_EQ(f.description, c.description) << c.text;
    EXPECT_EQ(f.timerUnit, c.timerUnit) << c.text;
  }
}

// A unit is masked by a link to /dev/null or an empty file of its name;
// a link elsewhere, a unit with text, or nothing at all masks nothing.
TEST(StartupEntries, Masked) {
  testenv::TempDir dir;
  std::filesystem::create_symlink("/dev/null", dir / "a.service");
  testenv::writeFile(dir / "b.service", "");
  testenv::writeFile(dir / "c.service", "[Service]\nExecStart=/x\n");
  std::filesystem::create_symlink(dir / "c.service", dir / "d.service");
  // A relative link up to "/" and down to /dev/null, however deep the temporary folder lies.
  std::string up;
  for (const auto& part : std::filesystem::path(dir.path()).relative_path()) up += part.empty() ? "" : "../";
  std::filesystem::create_symlink(up + "dev/null", dir / "e.service");
  EXPECT_TRUE(StartupEntries::masked(dir.path(), "a.service"));
  EXPECT_TRUE(StartupEntries::masked(dir.path(), "b.service"));
  EXPECT_FALSE(StartupEntries::masked(dir.path(), "c.service"));
  EXPECT_FALSE(StartupEntries::masked(dir.path(), "d.service"));
  EXPECT_TRUE(StartupEntries::masked(dir.path(), "e.service"));
  EXPECT_FALSE(StartupEntries::masked(dir.path(), "none.service"));
  EXPECT_FALSE(StartupEntries::masked(dir / "missing", "a.service"));
}

// The helper switches exactly the system daemons that the list shows: one
// rule for both, over a fixture root with packaged units in lib folders.
TEST(StartupEntries, SystemUnitIsWhatTheListShows) {
  namespace fs = std::filesystem;
  testenv::TempDir root;
  const std::string etc = root / "etc/systemd/system";
  const std::string unit = "[Service]\nExecStart=/usr/bin/x\n";
  testenv::writeFile(root / "lib/systemd/system/dbus.service", unit);
  testenv::writeFile(root / "usr/lib/systemd/system/ssh.service", unit);
  testenv::writeFile(root / "opt/own.service", unit);
  for (const char* name : {"backup.service", "nightly.timer", ".hidden.service", "tmpl@.service", "x.socket"})
    testenv::writeFile(etc + "/" + name, unit);
  fs::create_symlink(root / "lib/systemd/system/dbus.service", etc + "/dbus.service");
  fs::create_symlink(root / "usr/lib/systemd/system/ssh.service", etc + "/sshd.service");
  fs::create_symlink(root / "opt/own.service", etc + "/own.service");
  fs::create_symlink("/dev/null", etc + "/masked.service");
  fs::create_symlink(root / "missing.service", etc + "/dangling.service");
  fs::create_directories(etc + "/folder.service");
  // Instances: enabled by links to their template, or a file of their own.
  testenv::writeFile(etc + "/inst@own.service", unit);
  fs::create_directories(etc + "/multi-user.target.wants");
  testenv::writeFile(root / "lib/systemd/system/getty@.service", unit);
  for (const char* name : {"tmpl@a.service", "getty@tty1.service", "gone@x.service"})
    fs::create_symlink(
        std::string(name).starts_with("getty") ? root / "lib/systemd/system/getty@.service" : etc + "/tmpl@.service",
        etc + "/multi-user.target.wants/" + name);
  const struct {
    std::string name;
    bool admitted;
  } cases[] = {
      {"backup.service", true},       {"nightly.timer", true},     {".hidden.service", true},
      {"own.service", true},           // a link to a unit no package ships
      {"dbus.service", false},         // a link into lib/systemd
      {"sshd.service", false},         // a link into usr/lib/systemd
      {"ssh.service", false},          // only in usr/lib/systemd
      {"debug-shell.service", false},  // in no folder
      {"tmpl@.service", false},        // a template starts nothing by itself
      {"tmpl@a.service", true},        // its instance that a link enables
      {"inst@own.service", true},      // an instance's own file
      {"getty@tty1.service", false},   // an instance of a packaged template
      {"gone@x.service", false},       // no template
      {"tmpl@@a.service", false},     {"@a.service", false},       {"x.socket", false},
      {"masked.service", false},      {"dangling.service", false}, {"folder.service", false},
      {"../opt/own.service", false},  {".service", false},         {"", false},
  };
  std::set<std::string> listed;
  for (const auto& e : StartupEntries::units(etc, StartupEntries::UnitPlaces{{etc}, {}, {}, root.path(), {}, {}}))
    listed.insert(e.name);
  for (const auto& c : cases) {
    EXPECT_EQ(StartupEntries::systemUnit(root.path(), c.name), c.admitted) << c.name;
    EXPECT_EQ(listed.count(c.name) == 1, c.admitted) << c.name;
  }
  // Switched off, an instance has no link and no row until the next load: it can still be switched on.
  EXPECT_TRUE(StartupEntries::systemUnit(root.path(), "tmpl@b.service"));
}

// A unit whose file cannot be read, or whose link leads where this user may
// not look, still starts with the computer: it stays in the list, its
// program unknown; a link that leads nowhere is no unit.
TEST(StartupEntries, AUnitThatCannotBeReadStaysListed) {
  namespace fs = std::filesystem;
  testenv::TempDir root;
  ::chmod(root.path().c_str(), 0755);
  const std::string etc = root / "etc/systemd/system";
  testenv::writeFile(etc + "/secret.service", "[Service]\nExecStart=/usr/bin/x\n");
  testenv::writeFile(root / "private/behind.service", "[Service]\nExecStart=/usr/bin/y\n");
  fs::create_symlink(root / "private/behind.service", etc + "/behind.service");
  fs::create_symlink(root / "missing.service", etc + "/dangling.service");
  testenv::writeFile(etc + "/plain.service", "[Service]\nExecStart=/usr/bin/z\n");
  for (const std::string& f : {root.path() + "/etc", root.path() + "/etc/systemd", etc}) ::chmod(f.c_str(), 0755);
  // Mode 000: not even their owner may look; root, or the test's account as
  // root of a user namespace of its own, reads them all the same.
  ::chmod((etc + "/secret.service").c_str(), 0);
  ::chmod((root / "private").c_str(), 0);
  auto listing = [&] {
    std::string out;
    std::vector<StartupEntries::Entry> found =
        StartupEntries::units(etc, StartupEntries::UnitPlaces{{}, {}, {}, root.path(), {}, {}});
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& e : found) out += e.name + (e.command ? "=" + e.command->program : "=?") + " ";
    return out;
  };
  EXPECT_EQ(testenv::answerAs(testenv::becomeOrdinaryAccount, listing),
            std::optional<std::string>("behind.service=? plain.service=/usr/bin/z secret.service=? "));
  const auto reader = testenv::answerAs(testenv::becomeRootOverOwnFiles, listing);
  if (!reader) GTEST_SKIP() << "the kernel refuses this account a user namespace of its own";
  EXPECT_EQ(*reader, "behind.service=/usr/bin/y plain.service=/usr/bin/z secret.service=/usr/bin/x ");
}

// Instances of templates start with the session when a link enables them:
// each is a row of its own, named by the instance, its program and
// description its template's with the instance's specifiers; a timer
// instance stands for the service instance it starts. A later user
// manager's %S is kept beside the documented one.
TEST(StartupEntries, TemplateInstancesListedByTheirLinks) {
  namespace fs = std::filesystem;
  using DesktopEntry::Command;
  using Kind = Command::Kind;
  testenv::TempDir home;
  const std::string user = home / ".config/systemd/user";
  testenv::writeFile(user + "/rclone@.service",
                     "[Unit]\nDescription=Mount %I with rclone\n[Service]\nExecStart=/usr/bin/rclone mount %i: "
                     "%h/mnt/%i\n[Install]\nWantedBy=default.target\n");
  testenv::writeFile(user + "/tunnel@.service",
                     "[Unit]\nDescription=SSH tunnel\n[Service]\nExecStart=%h/bin/tunnel-%p --to %i\n");
  testenv::writeFile(user + "/backup@.timer", "[Unit]\nDescription=Backup of %i\n[Timer]\nOnCalendar=daily\n");
  testenv::writeFile(user + "/backup@.service", "[Service]\nExecStart=%S/backup/run-%i\n");
  testenv::writeFile(user + "/sync@.timer", "[Timer]\nOnCalendar=daily\nUnit=sync-job@%i.service\n");
  testenv::writeFile(user + "/sync-job@.service", "[Service]\nExecStart=/usr/bin/sync-%I\n");
  // An instance with a file of its own outranks its template.
  testenv::writeFile(user + "/tunnel@home.service", "[Service]\nExecStart=/usr/bin/ssh home\n");
  auto link = [&](const std::string& wants, const std::string& name, const std::string& target) {
    fs::create_directories(user + "/" + wants);
    fs::create_symlink("../" + target, user + "/" + wants + "/" + name);
  };
  link("default.target.wants", "rclone@gdrive.service", "rclone@.service");
  link("default.target.wants", "rclone@onedrive.service", "rclone@.service");
  link("default.target.wants", "tunnel@work.service", "tunnel@.service");
  link("default.target.wants", "tunnel@home.service", "tunnel@home.service");
  link("default.target.wants", "mail@x.service", "mail@.service");  // no template here
  link("timers.target.wants", "backup@gdrive.timer", "backup@.timer");
  link("timers.target.wants", "sync@media-usb.timer", "sync@.timer");
  Places::Roots r;
  r.home = home.path();
  r.configHome = home / ".config";
  r.cacheHome = home / ".cache";
  r.stateHome = home / ".local/state";
  r.userName = "ann";
  StartupEntries::UnitPlaces places;
  places.config = {user};
  places.root = home.path();
  places.specifiers = StartupEntries::Specifiers::forUser(r, 1000);
  std::map<std::string, StartupEntries::Entry> found;
  for (StartupEntries::Entry& e : StartupEntries::units(user, places)) found.emplace(e.name, std::move(e));
  const struct {
    std::string name, path;
    std::optional<std::string> title, starts;
    std::optional<Command> command, later;
  } cases[] = {
      {"rclone@gdrive.service", user + "/default.target.wants/rclone@gdrive.service", "Mount gdrive with rclone",
       nullopt, Command{Kind::path, "/usr/bin/rclone"}, nullopt},
      {"rclone@onedrive.service", user + "/default.target.wants/rclone@onedrive.service", "Mount onedrive with rclone",
       nullopt, Command{Kind::path, "/usr/bin/rclone"}, nullopt},
      {"tunnel@work.service", user + "/default.target.wants/tunnel@work.service", "SSH tunnel", nullopt,
       Command{Kind::path, home / "bin/tunnel-tunnel"}, nullopt},
      {"tunnel@home.service", user + "/tunnel@home.service", nullopt, nullopt, Command{Kind::path, "/usr/bin/ssh"},
       nullopt},
      {"backup@gdrive.timer", user + "/timers.target.wants/backup@gdrive.timer", "Backup of gdrive",
       "backup@gdrive.service", Command{Kind::path, home / ".config/backup/run-gdrive"},
       Command{Kind::path, home / ".local/state/backup/run-gdrive"}},
      {"sync@media-usb.timer", user + "/timers.target.wants/sync@media-usb.timer", nullopt,
       "sync-job@media-usb.service", Command{Kind::path, "/usr/bin/sync-media/usb"}, nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(found.count(c.name)) << c.name;
    const StartupEntries::Entry& e = found[c.name];
    EXPECT_EQ(e.path, c.path) << c.name;
    EXPECT_EQ(e.title, c.title) << c.name;
    EXPECT_EQ(e.starts, c.starts) << c.name;
    EXPECT_EQ(e.command, c.command) << c.name;
    EXPECT_EQ(e.laterCommand, c.later) << c.name;
    EXPECT_FALSE(e.disabled) << c.name;
  }
  // Templates, instances of no template here, and services a timer stands for are no rows.
  EXPECT_EQ(found.size(), std::size(cases));
  EXPECT_EQ(StartupEntries::instanceOf("sync@media-usb\\x2dstick.timer"), "media/usb-stick");
  EXPECT_EQ(StartupEntries::templateOf("rclone@gdrive.service"), "rclone@.service");
  EXPECT_EQ(StartupEntries::templateOf("rclone.service"), "");
}

// Autostart entries are read by the one desktop-entry reader: the program
// behind env, the state and the name in the user's language.
TEST(StartupEntries, AutostartEntries) {
  using DesktopEntry::Command;
  using Kind = Command::Kind;
  testenv::TempDir dir;
  testenv::ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
  testenv::writeFile(dir / "tray.desktop",
                     "  [Desktop Entry]\r\nName=Tray\\sApp\r\nName[de]=Leiste\r\nExec=env GDK_BACKEND=x11 tray %U\r\n");
  testenv::writeFile(dir / "hidden.desktop", "[Desktop Entry]\nHidden=true\nExec=/opt/a/run\n");
  testenv::writeFile(dir / "off.desktop",
                     "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nExec=./run\nPath=/opt/b\n");
  testenv::writeFile(dir / "on.desktop", "[Desktop Entry]\nHidden=True\nName=On\n");
  testenv::writeFile(dir / "other.desktop", "[Other]\nExec=a\n");
  testenv::writeFile(dir / "notes.txt", "[Desktop Entry]\nExec=a\n");
  std::map<std::string, StartupEntries::Entry> found;
  for (StartupEntries::Entry& e : StartupEntries::autostart(dir.path())) found.emplace(e.name, std::move(e));
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found["tray.desktop"].command, (Command{Kind::name, "tray"}));
  EXPECT_EQ(found["tray.desktop"].title, "Leiste");
  EXPECT_FALSE(found["tray.desktop"].disabled);
  EXPECT_EQ(found["hidden.desktop"].command, (Command{Kind::path, "/opt/a/run"}));
  EXPECT_TRUE(found["hidden.desktop"].disabled);
  EXPECT_EQ(found["hidden.desktop"].title, nullopt);
  EXPECT_TRUE(found["off.desktop"].disabled);
  EXPECT_EQ(found["off.desktop"].command, (Command{Kind::relative, "./run"}));
  EXPECT_EQ(found["off.desktop"].workingFolder, "/opt/b");
  EXPECT_FALSE(found["on.desktop"].disabled);
  EXPECT_EQ(found["on.desktop"].command, nullopt);
}

TEST(StartupEntries, RunningUnitsAndAutostartNames) {
  EXPECT_EQ(StartupEntries::runningUnits("a.service loaded active running A\n"
                                         "\xE2\x97\x8F b.service loaded failed failed B\n"
                                         "* c.service loaded active running C\n"
                                         "d.socket loaded active running D\n\n"),
            (std::set<std::string>{"a.service", "b.service", "c.service"}));
  EXPECT_EQ(StartupEntries::autostartUnit("tray.desktop"), "app-tray@autostart.service");
  EXPECT_EQ(StartupEntries::autostartUnit("org.gnome-Foo.desktop"), "app-org.gnome\\x2dFoo@autostart.service");
  EXPECT_EQ(StartupEntries::autostartUnit(".hidden x.desktop"), "app-\\x2ehidden\\x20x@autostart.service");
}

}  // namespace
