// The readers of systemd units and autostart entries, on the texts where
// they could go wrong: ExecStart lists and prefixes, quoting, the groups of
// a desktop entry, systemctl's status marks and the generator's unit names.
#include "Platform/Services/StartupEntries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/TestEnv.h"

namespace {

using std::nullopt;

TEST(StartupEntries, UnitProgram) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"[Service]\nExecStart=/usr/bin/a -x\n", "/usr/bin/a"},
      {"[Service]\nExecStart=/usr/bin/a\nExecStart=/usr/bin/b\n", "/usr/bin/a"},
      {"[Service]\nExecStart=/usr/bin/a\nExecStart=\nExecStart=/usr/bin/b\n", "/usr/bin/b"},
      {"[Service]\nExecStart=/usr/bin/a\nExecStart=\n", nullopt},
      {"[Service]\nExecStart=-@+!/usr/bin/a\n", "/usr/bin/a"},
      {"[Service]\nExecStart = \"/opt/My App/run\" --x\n", "/opt/My App/run"},
      {"[Service]\nExecStart=\\\n  /usr/bin/continued \\\n  --flag\n", "/usr/bin/continued"},
      {"[Unit]\nExecStart=/usr/bin/not-service\n", nullopt},
      {"[Service]\n# ExecStart=/usr/bin/commented\n;ExecStart=/x\nExecStartPre=/usr/bin/pre\n", nullopt},
      {"[Service]\nExecStart=\"\"\n", nullopt},
      {"", nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(StartupEntries::unitProgram(text), want) << text;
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
  std::filesystem::create_symlink("../../dev/null", dir / "e.service");
  EXPECT_TRUE(StartupEntries::masked(dir.path(), "a.service"));
  EXPECT_TRUE(StartupEntries::masked(dir.path(), "b.service"));
  EXPECT_FALSE(StartupEntries::masked(dir.path(), "c.service"));
  EXPECT_FALSE(StartupEntries::masked(dir.path(), "d.service"));
  EXPECT_EQ(StartupEntries::masked(dir.path(), "e.service"),
            std::filesystem::canonical(dir / "e.service") == "/dev/null");  // where the relative link leads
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
  const struct {
    std::string name;
    bool admitted;
  } cases[] = {
      {"backup.service", true},
      {"nightly.timer", true},
      {".hidden.service", true},
      {"own.service", true},           // a link to a unit no package ships
      {"dbus.service", false},         // a link into lib/systemd
      {"sshd.service", false},         // a link into usr/lib/systemd
      {"ssh.service", false},          // only in usr/lib/systemd
      {"debug-shell.service", false},  // in no folder
      {"tmpl@.service", false},
      {"x.socket", false},
      {"masked.service", false},
      {"dangling.service", false},
      {"folder.service", false},
      {"../opt/own.service", false},
      {".service", false},
      {"", false},
  };
  std::set<std::string> listed;
  for (const auto& e : StartupEntries::units(etc, StartupEntries::UnitPlaces{{}, {}, {}, root.path(), {}}))
    listed.insert(e.name);
  for (const auto& c : cases) {
    EXPECT_EQ(StartupEntries::systemUnit(root.path(), c.name), c.admitted) << c.name;
    EXPECT_EQ(listed.count(c.name) == 1, c.admitted) << c.name;
  }
}

TEST(StartupEntries, DesktopEntry) {
  struct Case {
    std::string text;
    std::optional<std::string> program;
    bool disabled;
    std::optional<std::string> name = nullopt;
  };
  const std::vector<Case> cases = {
      {"[Desktop Entry]\nName[de]=Leiste\nName=Tray\\sApp\nExec=tray --min\n", "tray", false, "Tray App"},
      {"[Desktop Entry]\nExec=\"/opt/A \\\\\"B\\\\\"/run\" x\n", "/opt/A \"B\"/run", false},
      {"[Desktop Entry]\nExec=/opt/A\\sB/run x\n", "/opt/A", false},  // "\\s" is a blank that parts words
      {"[Desktop Entry]\nHidden=true\nExec=a\n", "a", true},
      {"[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=false\n", nullopt, true},
      {"[Desktop Entry]\nHidden=True\n", nullopt, false},
      {"[Desktop Entry]\nExec=a\nExec=b\n[Other]\nHidden=true\n", "a", false},
  };
  for (const auto& c : cases) {
    auto e = StartupEntries::desktopEntry(c.text);
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(e->program, c.program) << c.text;
    EXPECT_EQ(e->disabled, c.disabled) << c.text;
    EXPECT_EQ(e->name, c.name) << c.text;
  }
  EXPECT_FALSE(StartupEntries::desktopEntry("[Other]\nExec=a\n"));
  EXPECT_FALSE(StartupEntries::desktopEntry(""));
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
