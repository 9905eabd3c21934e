// The readers of Homebrew's, Docker's and simctl's listings on recorded
// outputs (tests/fixtures/developer) and small cases, the name checks, and
// where the tools are looked for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VantoroKit/Developer/Brew.h"
#include "VantoroKit/Developer/Docker.h"
#include "VantoroKit/Developer/Simulators.h"
#include "tests/TestEnv.h"

namespace {

std::string fixture(const std::string& name) {
  return testenv::readFile(std::string(VANTORO_FIXTURES) + "/developer/" + name);
}

SimDate at(int64_t ms) { return SimDate(std::chrono::milliseconds(ms)); }

BrewPackage formula(std::string name, std::string desc, std::string version, bool onRequest, bool outdated,
                    bool pinned) {
  return {std::move(name), std::move(desc), std::move(version), false, onRequest, outdated, pinned, 0};
}
BrewPackage cask(std::string name, std::string desc, std::string version, bool outdated) {
  return {std::move(name), std::move(desc), std::move(version), true, true, outdated, false, 0};
}

// ---- Homebrew ----

TEST(Brew, InfoFixture) {
  const std::vector<BrewPackage> expected = {
      // The last installation record gives the version and the on-request flag.
      formula("openssl@3", "Cryptography and SSL/TLS Toolkit", "3.2.0", false, true, false),
      formula("gcc", "", "13.2.0", true, true, true),
      formula("owner/tap/tool", "From a tap", "", true, false, false),
      cask("visual-studio-code", "Open-source code editor", "1.85.1", false),
      cask("firefox", "Mozilla Firefox", "121.0", true),
      cask("bare", "bare", "", false),
      cask("orphan", "orphan", "", false),
  };
  EXPECT_EQ(Brew::parseInfo(fixture("brew-info.json")), expected);
  EXPECT_EQ(expected[0].id(), "formula:openssl@3");
  EXPECT_EQ(expected[3].id(), "cask:visual-studio-code");
}

TEST(Brew, InfoOfOddShapes) {
  struct Case {
    const char* text;
    size_t packages;
  } cases[] = {
      {"", 0},
      {"not json", 0},
      {"[]", 0},
      {R"({"formulae": {"name": "x"}})", 0},
      {R"({"formulae": [{"name": "a"}, 3]})", 0},  // one entry not an object: no formulae at all
      {R"({"formulae": [{"name": "a"}], "casks": [{"token": "b"}, "c"]})", 1},
      {R"({"formulae": [{"name": 7}, {"name": "b", "installed": [1, {"version": "2"}]}]})", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Brew::parseInfo(c.text).size(), c.packages) << c.text;
  // An "installed" list with something other than objects counts as no record.
  auto p = Brew::parseInfo(
      R"({"formulae": [{"name": "b", "installed": [1, {"version": "2", "installed_on_request": false}]}]})");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].version, "");
  EXPECT_TRUE(p[0].onRequest);
}

TEST(Brew, Cleanup) {
  EXPECT_EQ(Brew::parseCleanup(fixture("brew-cleanup.txt")), (Brew::Cleanup{4, 31600000 + 12300000 + 1500}));
  struct Case {
    const char* text;
    Brew::Cleanup cleanup;
  } cases[] = {
      {"Would remove: /a/b.tar.gz (12.3MB)\nWould remove: /a/c (3 files, 1.5KB)\n", {2, 12301500}},
      {"Would remove: /a (only open", {1, 0}},
      {"Would remove: /a ) then ( 3MB", {1, 0}},
      {"Would remove: /a (3 files,)", {1, 3}},  // the last piece is "3 files"
      {"Would remove: (1MB) (2MB)", {1, 2000000}},
      {"==> This operation would free approximately 3MB of disk space.\n", {0, 0}},
      {"  Would remove: indented (5MB)", {0, 0}},
      {"", {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Brew::parseCleanup(c.text), c.cleanup) << c.text;
}

TEST(Brew, Autoremove) {
  EXPECT_EQ(Brew::parseAutoremove(fixture("brew-autoremove.txt")),
            (std::vector<std::string>{"libfoo", "libbar", "libbaz"}));
  EXPECT_EQ(Brew::parseAutoremove("==> Would autoremove 2 unneeded formulae:\nlibfoo\nlibbar\n"
                                  "==> Autoremoving 2 unneeded formulae\nlibqux\n"),
            (std::vector<std::string>{"libfoo", "libbar"}));
  EXPECT_TRUE(Brew::parseAutoremove("libfoo\nlibbar\n").empty());
  // A line with a space closes the list.
  EXPECT_EQ(Brew::parseAutoremove("Would autoremove:\na\nb c\nd\n"), std::vector<std::string>{"a"});
}

TEST(Brew, Names) {
  struct Case {
    const char* name;
    bool valid;
    bool safe;
  } cases[] = {
      {"openssl@3", true, true},     {"gcc", true, true},   {"owner/tap/name", true, true},
      {"c++-tools_2.1", true, true}, {"-rf", false, false}, {"foo bar", false, false},
      {"foo;rm", false, false},      {"", false, false},    {"caf\u00e9", false, false},
      {"..", true, false},           {"./x", true, false},  {"a/../b", true, false},
      {"a/.", true, false},          {"a..b", true, true},  {".hidden", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Brew::validName(c.name), c.valid) << c.name;
    EXPECT_EQ(Brew::safeName(c.name), c.safe) << c.name;
  }
  EXPECT_EQ(Brew::prefix("/opt/homebrew/bin/brew"), "/opt/homebrew");
  EXPECT_EQ(Brew::prefix("/home/linuxbrew/.linuxbrew/bin/brew"), "/home/linuxbrew/.linuxbrew");
}

// ---- Docker ----

TEST(Docker, UsageFixture) {
  const std::vector<DockerUsage> expected = {
      {"Images", "12", "3", 4500000000, 2100000000},
      {"Containers", "4", "1", 122900000, 120500000},
      {"Local Volumes", "5", "2", 1200000000, 0},
      {"Build Cache", "40", "0", 3400000000, 3400000000},
  };
  EXPECT_EQ(Docker::parseDF(fixture("docker-df.txt")), expected);
  EXPECT_TRUE(Docker::parseDF("").empty());
  EXPECT_TRUE(Docker::parseDF("[1,2]\n\"Type\"\n").empty());
  // Missing members give empty texts and zero sizes.
  EXPECT_EQ(Docker::parseDF(R"({"Type":"Images","Reclaimable":""})"),
            (std::vector<DockerUsage>{{"Images", "", "", 0, 0}}));
}

TEST(Docker, PruneTable) {
  EXPECT_EQ(Docker::prune("Build Cache")->args, (std::vector<std::string>{"builder", "prune", "-a", "-f"}));
  EXPECT_EQ(Docker::prune("Containers")->args, (std::vector<std::string>{"container", "prune", "-f"}));
  EXPECT_EQ(Docker::prune("Images")->args, (std::vector<std::string>{"image", "prune", "-a", "-f"}));
  EXPECT_EQ(Docker::prune("Local Volumes")->args, (std::vector<std::string>{"volume", "prune", "-a", "-f"}));
  EXPECT_EQ(Docker::prune("Containers")->meaning, "Removes stopped containers. Running ones stay.");
  EXPECT_FALSE(Docker::prune("Networks"));
  EXPECT_FALSE(Docker::prune(""));
  EXPECT_FALSE(Docker::prune("build cache"));
}

// The first executable candidate wins; a file that is not executable does not count.
// (The test's own folder is "bin" of a relative PATH entry only by name: it is never searched.)
TEST(Docker, PathUnderRoot) {
  testenv::TempDir root;
  Places::Roots roots;
  roots.root = root.path();
  roots.home = root / "home/me";
  auto tool = [&](const std::string& path, mode_t mode) {
    testenv::writeFile(path, "#!/bin/sh\n");
    chmod(path.c_str(), mode);
  };
  // Where Linux puts it: on the PATH (a relative folder of it never counts), then /usr/bin.
  const std::string path = "bin:" + root / "opt/tools/bin" + ":" + root / "snap/bin";
  EXPECT_FALSE(Docker::path(roots, path));
  tool(root / "bin/docker", 0755);
  tool(root / "opt/tools/bin/docker", 0644);
  EXPECT_FALSE(Docker::path(roots, path));
  tool(root / "snap/bin/docker", 0755);
  EXPECT_EQ(Docker::path(roots, path), root / "snap/bin/docker");
  tool(root / "usr/bin/docker", 0755);
  EXPECT_EQ(Docker::path(roots, path), root / "usr/bin/docker");
  // The macOS places come first.
  tool(roots.home + "/.orbstack/bin/docker", 0755);
  EXPECT_EQ(Docker::path(roots, path), roots.home + "/.orbstack/bin/docker");
  tool(root / "Applications/Docker.app/Contents/Resources/bin/docker", 0644);
  EXPECT_EQ(Docker::path(roots, path), roots.home + "/.orbstack/bin/docker");
  tool(roots.home + "/.docker/bin/docker", 0755);
  EXPECT_EQ(Docker::path(roots, path), roots.home + "/.docker/bin/docker");
  tool(root / "usr/local/bin/docker", 0755);
  EXPECT_EQ(Docker::path(roots, path), root / "usr/local/bin/docker");
}

// ---- simulators ----

TEST(Simulators, DevicesFixture) {
  const auto s = Simulators::parseDevices(fixture("simctl-devices.json"));
  ASSERT_EQ(s.size(), 4u);
  // Unavailable first, then larger first: 2 GB unavailable before 10 GB available.
  EXPECT_EQ(s[0], (Simulator{"2D7E5B3A-4F6C-4E7B-9A3D-9B8C4D5E6F70", "Apple Watch Series 8 (45mm)", "watchOS 9.4",
                             false, 2000000000, std::nullopt}));
  EXPECT_EQ(s[1], (Simulator{"3E8F6C4B-5A7D-4F8C-AB4E-AC9D5E6F7081", "Apple Watch Ultra", "watchOS 9.4", false, 0,
                             std::nullopt}));
  EXPECT_EQ(s[2], (Simulator{"1C6D4A2F-3E5B-4D6A-8F2C-8A7B3C4D5E6F", "iPhone 15 Pro", "iOS 17.2", true, 10000000000,
                             at(1707674527125)}));
  EXPECT_EQ(s[3], (Simulator{"0B5C3F1E-2D4A-4C59-9E1B-7F6A2B3C4D5E", "iPhone 15", "iOS 17.2", true, 2000000000,
                             at(1709284530000)}));
}

TEST(Simulators, DevicesOfOddShapes) {
  struct Case {
    const char* text;
    size_t devices;
  } cases[] = {
      {"", 0},
      {"{}", 0},
      {R"({"devices": []})", 0},
      {R"({"devices": {"a": [{"udid": "u", "name": "n"}], "b": {}}})", 0},
      {R"({"devices": {"a": [{"udid": "u", "name": "n"}, 1]}})", 0},
      {R"({"devices": {"a": [{"udid": "u", "name": "n", "isAvailable": "no", "dataPathSize": 1.5}]}})", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Simulators::parseDevices(c.text).size(), c.devices) << c.text;
  auto one = Simulators::parseDevices(
      R"({"devices": {"a": [{"udid": "u", "name": "n", "isAvailable": "no", "dataPathSize": 1.5}]}})");
  EXPECT_TRUE(one[0].available);  // not a flag: available
  EXPECT_EQ(one[0].size, 0);      // not a whole count
}

TEST(Simulators, RuntimesFixture) {
  const std::vector<SimRuntime> expected = {
      {"6A2B9C7D-1E3F-4A5B-8C6D-7E8F9A0B1C2D", "iOS", "17.2", 7300000000, at(1709284530250), true},
      {"8C4DBE9F-3051-4C7D-AE8F-9A0B1C2D3E4F", "visionOS", "1.0", 5200000000, at(1705734000000), true},
      {"7B3CAD8E-2F40-4B6C-9D7E-8F9A0B1C2D3E", "tvOS", "17.2", 3100000000, std::nullopt, false},
      {"9D5ECFA0-4162-4D8E-BF90-AB1C2D3E4F50", "", "9.4", 1000, std::nullopt, false},
  };
  EXPECT_EQ(Simulators::parseRuntimes(fixture("simctl-runtimes.json")), expected);
  EXPECT_TRUE(Simulators::parseRuntimes(R"({"a": {"sizeBytes": 1}, "b": 2})").empty());
  EXPECT_TRUE(Simulators::parseRuntimes("[]").empty());
  EXPECT_EQ(
      Simulators::parseRuntimes(R"({"x": {"platformIdentifier": "com.apple.platform.watchsimulator"}})")[0].platform,
      "watchOS");
  EXPECT_EQ(Simulators::parseRuntimes(R"({"x": {"platformIdentifier": "com.apple.platform.macosx"}})")[0].platform,
            "macosx");
}

TEST(Simulators, RuntimeNames) {
  struct Case {
    const char* identifier;
    const char* name;
  } cases[] = {
      {"com.apple.CoreSimulator.SimRuntime.iOS-17-2", "iOS 17.2"},
      {"com.apple.CoreSimulator.SimRuntime.watchOS-10-0", "watchOS 10.0"},
      {"com.apple.CoreSimulator.SimRuntime.xrOS-1-0-1", "xrOS 1.0.1"},
      {"Custom", "Custom"},
      {"", ""},
      {"...", "..."},
      {"a.--", "a.--"},
      {"a.-b--c-", "b c"},
  };
  for (const Case& c : cases) EXPECT_EQ(Simulators::runtimeName(c.identifier), c.name) << c.identifier;
}

TEST(Simulators, Dates) {
  struct Case {
    const char* text;
    std::optional<int64_t> ms;
  } cases[] = {
      {"2024-03-01T09:15:30Z", 1709284530000},
      {"2024-03-01T09:15:30.250Z", 1709284530250},
      {"2024-03-01T09:15:30.2Z", 1709284530200},
      {"2024-03-01T10:15:30+01:00", 1709284530000},
      {"2024-03-01T08:15:30-0100", 1709284530000},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-03-01T09:15:30", std::nullopt},
      {"2024-03-01 09:15:30Z", std::nullopt},
      {"2024-03-01T24:00:00Z", std::nullopt},
      {"2024-03-01T09:15:30.Z", std::nullopt},
      {"2024-03-01T09:15:30Zjunk", std::nullopt},
      {"yesterday", std::nullopt},
      {"0001-01-01T00:00:00Z", std::nullopt},  // before what the clock can hold
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto d = Simulators::date(std::string_view(c.text));
    if (c.ms)
      EXPECT_EQ(d, at(*c.ms)) << c.text;
    else
      EXPECT_FALSE(d) << c.text;
  }
  EXPECT_FALSE(Simulators::date(nlohmann::json(1709284530)));
  EXPECT_EQ(Simulators::date(nlohmann::json("2024-03-01T09:15:30Z")), at(1709284530000));
}

// "-p" names the selected developer folder: only one inside an app is Xcode.
TEST(Simulators, HasXcode) {
  testenv::TempDir root;
  Places::Roots roots;
  roots.root = root.path();
  EXPECT_FALSE(Simulators::hasXcode(roots));  // no xcode-select at all
  const std::string tool = root / "usr/bin/xcode-select";
  for (auto [printed, xcode] : {std::pair{"/Applications/Xcode.app/Contents/Developer", true},
                                std::pair{"/Library/Developer/CommandLineTools", false}, std::pair{"", false}}) {
    testenv::writeFile(tool, std::string("#!/bin/sh\n[ \"$1\" = -p ] && echo '") + printed + "'\n");
    chmod(tool.c_str(), 0755);
    EXPECT_EQ(Simulators::hasXcode(roots), xcode) << printed;
  }
  EXPECT_EQ(Simulators::xcrun(roots), root / "usr/bin/xcrun");
}

}  // namespace
