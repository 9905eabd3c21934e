// APT's configuration syntax as APT reads it: names written whole or inside
// scopes, comments of three kinds, bare and quoted values, "#clear", case,
// and the files in APT's order with apt.conf last.
#include <gtest/gtest.h>

#include "Platform/System/AptConfig.h"
#include "tests/TestEnv.h"

namespace {

constexpr const char* kKey = "APT::Periodic::Unattended-Upgrade";

std::optional<std::string> valueIn(const std::string& text) {
  AptConfig::Settings s;
  AptConfig::apply(text, s);
  return AptConfig::value(s, kKey);
}

TEST(AptConfig, WrittenEveryWayAptReadsIt) {
  const struct {
    const char* text;
    std::optional<std::string> value;
  } cases[] = {
      {"APT::Periodic::Unattended-Upgrade \"1\";", "1"},
      {"APT { Periodic { Unattended-Upgrade \"1\"; }; };", "1"},
      {"APT {\n  Periodic {\n    Unattended-Upgrade \"2\";\n  };\n};\n", "2"},
      {"APT::Periodic { Unattended-Upgrade \"3\"; };", "3"},
      {"APT { Periodic::Unattended-Upgrade \"4\"; };", "4"},
      {"apt::periodic::unattended-upgrade 5;", "5"},  // any case, a bare value
      {"APT::Periodic::Unattended-Upgrade \"1\"; APT::Periodic::Unattended-Upgrade \"0\";", "0"},  // the last wins
      {"APT { Periodic { Unattended-Upgrade \"1\" } }", "1"},                                      // no ";" before "}"
      // A word alone is a value of a list, as apt-config reads it: the name keeps its value.
      {"APT::Periodic::Unattended-Upgrade \"1\";\nAPT::Periodic::Unattended-Upgrade;", "1"},
      {"APT::Periodic::Unattended-Upgrade \"1\";\nAPT::Periodic { Unattended-Upgrade; };", "1"},
      {"APT::Periodic::Unattended-Upgrade;", std::nullopt},
      {"APT::Periodic::Unattended-Upgrade \"1\";\nAPT::Periodic::Unattended-Upgrade \"\";", ""},
      // Comments of each kind, also across lines and after a value.
      {"// APT::Periodic::Unattended-Upgrade \"1\";", std::nullopt},
      {"# APT::Periodic::Unattended-Upgrade \"1\";", std::nullopt},
      {"/* APT::Periodic::Unattended-Upgrade \"1\";\n APT::Periodic::Unattended-Upgrade \"2\"; */", std::nullopt},
      {"APT::Periodic::Unattended-Upgrade \"1\"; // once a day", "1"},
      {"APT::Periodic::Unattended-Upgrade \"1\"; # once a day", "1"},
      {"APT::Periodic::Unattended-Upgrade \"// not a comment\";", "// not a comment"},
      // Another name, a longer one, a list, a cleared tree, an include not followed.
      {"APT::Periodic::Unattended-Upgrade-Other \"1\";", std::nullopt},
      {"APT::Periodic { \"1\"; };", std::nullopt},
      {"APT::Periodic::Unattended-Upgrade \"1\";\n#clear APT::Periodic;", std::nullopt},
      {"APT::Periodic::Unattended-Upgrade \"1\";\n#clear APT::Periodic-Other;", "1"},
      {"#include \"/etc/elsewhere\";\nAPT::Periodic::Unattended-Upgrade \"1\";", "1"},
      // Malformed: read as far as it goes.
      {"APT { Periodic { Unattended-Upgrade \"1", "1"},
      {"}}} APT::Periodic::Unattended-Upgrade \"6\";", "6"},
  };
  for (const auto& c : cases) EXPECT_EQ(valueIn(c.text), c.value) << c.text;
}

TEST(AptConfig, PeriodicIntervalsAsTheDailyJobTakesThem) {
  for (const char* on : {"1", "7", "always", "2d", "12h", "30m", "3600s"}) EXPECT_TRUE(AptConfig::periodicOn(on)) << on;
  for (const char* off : {"0", "", "0d", "-1", "yes", "1w", "d", "9999999999"})
    EXPECT_FALSE(AptConfig::periodicOn(off)) << off;
}

// The files of apt.conf.d in name order, only those APT reads, then apt.conf.
TEST(AptConfig, FilesInAptsOrder) {
  testenv::TempDir root;
  testenv::writeFile(root / "etc/apt/apt.conf.d/20auto-upgrades", "APT::Periodic::Unattended-Upgrade \"1\";");
  testenv::writeFile(root / "etc/apt/apt.conf.d/10first", "APT::Periodic::Unattended-Upgrade \"0\";");
  testenv::writeFile(root / "etc/apt/apt.conf.d/99zz.bak", "APT::Periodic::Unattended-Upgrade \"9\";");
  testenv::writeFile(root / "etc/apt/apt.conf.d/50local.conf", "APT { Periodic { Enable \"0\"; }; };");
  Places::Roots r;
  r.root = root.path();
  AptConfig::Settings s = AptConfig::read(r);
  EXPECT_EQ(AptConfig::value(s, kKey), "1");
  EXPECT_EQ(AptConfig::value(s, "APT::Periodic::Enable"), "0");
  testenv::writeFile(root / "etc/apt/apt.conf", "APT::Periodic::Unattended-Upgrade \"3\";");
  EXPECT_EQ(AptConfig::value(AptConfig::read(r), kKey), "3");
}

}  // namespace
