// The readers of systemd units and autostart entries, on the texts where
// they could go wrong: ExecStart lists and prefixes, quoting, the groups of
// a desktop entry, systemctl's status marks and the generator's unit names.
#include "Platform/Services/StartupEntries.h"

#include <gtest/gtest.h>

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

TEST(StartupEntries, DesktopEntry) {
  struct Case {
    std::string text;
    std::optional<std::string> program;
    bool disabled;
  };
  const std::vector<Case> cases = {
      {"[Desktop Entry]\nExec=tray --min\n", "tray", false},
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
