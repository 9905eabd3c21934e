// The developer model over stand-in brew, docker, xcrun and xcode-select
// scripts under a temporary root: loads, actions with their status texts
// and busy keys, refused names, Clean All, and late loads left unapplied.
#include "VantoroKit/Developer/DeveloperModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "VantoroKit/Core/FS.h"
#include "tests/VantoroKit/Developer/DeveloperWorld.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

constexpr const char* kDF = "system df --format {{json .}}";

class DeveloperModelTest : public testing::Test {
 protected:
  void SetUp() override { testenv::app(); }

  // Runs `start` with a callback and turns the event loop until it is called.
  template <class Start>
  void await(Start start) {
    bool done = false;
    start([&done] { done = true; });
    ASSERT_TRUE(testenv::waitUntil([&] { return done; }, 60000));
  }
  void loaded(DeveloperModel& m) {
    await([&](DeveloperModel::Then t) { m.load(std::move(t)); });
  }
  static const BrewPackage& package(const DeveloperModel& m, const std::string& name) {
    for (const BrewPackage& p : m.packages())
      if (p.name == name) return p;
    throw std::runtime_error("no package " + name);
  }

  developerworld::World w;
};

TEST_F(DeveloperModelTest, NothingInstalledEndsLoadedAndEmpty) {
  DeveloperModel m(w.roots, nullptr);
  EXPECT_FALSE(m.brewInstalled());
  EXPECT_FALSE(m.dockerInstalled());
  EXPECT_FALSE(m.loaded());
  m.load();
  EXPECT_TRUE(m.loading());
  ASSERT_TRUE(testenv::waitUntil([&] { return m.loaded(); }));
  EXPECT_FALSE(m.loading());
  EXPECT_FALSE(m.brewInstalled());
  EXPECT_FALSE(m.dockerInstalled());
  EXPECT_FALSE(m.dockerRunning());
  EXPECT_FALSE(m.xcode());
  EXPECT_TRUE(m.packages().empty() && m.unneeded().empty() && m.docker().empty() && m.simulators().empty() &&
              m.runtimes().empty());
  EXPECT_EQ(m.cleanAllBytes(), 0);
  EXPECT_FALSE(m.status());
  // Clean All with no tool runs nothing and says so.
  await([&](DeveloperModel::Then t) { m.cleanAll(std::move(t)); });
  EXPECT_TRUE(w.calls().empty());
  EXPECT_EQ(m.status(), "Cleaned \u00B7 about 0 bytes freed");
}

TEST_F(DeveloperModelTest, FullLoad) {
  w.everything();
  w.packageFolder("openssl@3", false, 300);
  w.packageFolder("owner/tap/tool", false, 40);
  w.packageFolder("firefox", true, 900);
  w.packageFolder("visual-studio-code", true, 40);
  DeveloperModel m(w.roots, nullptr);
  EXPECT_TRUE(m.brewInstalled());
  EXPECT_TRUE(m.dockerInstalled());
  m.load();
  m.load();  // returns at once while the first runs
  ASSERT_TRUE(testenv::waitUntil([&] { return m.loaded(); }));
  const std::vector<std::string> calls = w.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "brew info --installed --json=v2"), 1);

  // Largest first; equal sizes (no folder: 0) keep the listing's order, formulae before casks.
  std::vector<std::string> names;
  for (const BrewPackage& p : m.packages()) names.push_back(p.name);
  const int64_t tool = FS::size(w.dir / "opt/homebrew/Cellar/owner/tap/tool");
  const int64_t code = FS::size(w.dir / "opt/homebrew/Caskroom/visual-studio-code");
  ASSERT_EQ(tool, code);
  EXPECT_EQ(names, (std::vector<std::string>{"firefox", "openssl@3", "owner/tap/tool", "visual-studio-code", "gcc",
                                             "bare", "orphan"}));
  EXPECT_EQ(package(m, "firefox").size, FS::size(w.dir / "opt/homebrew/Caskroom/firefox"));
  EXPECT_GE(package(m, "openssl@3").size, 300 * 1024);
  EXPECT_EQ(package(m, "gcc").size, 0);
  EXPECT_EQ(m.cleanup(), (Brew::Cleanup{4, 43901500}));
  EXPECT_EQ(m.unneeded(), (std::vector<std::string>{"libfoo", "libbar", "libbaz"}));

  EXPECT_TRUE(m.dockerRunning());
  ASSERT_EQ(m.docker().size(), 4u);
  EXPECT_EQ(m.docker()[3].type, "Build Cache");
  EXPECT_TRUE(m.xcode());
  ASSERT_EQ(m.simulators().size(), 4u);
  EXPECT_FALSE(m.simulators()[0].available);
  ASSERT_EQ(m.runtimes().size(), 4u);
  EXPECT_EQ(m.runtimes()[0].platform, "iOS");

  // Homebrew's clean-up, containers and build cache, unavailable simulators; not images or volumes.
  EXPECT_EQ(m.cleanAllBytes(), 43901500 + 120500000 + 3400000000 + 2000000000);
  // The page's view of the same.
  EXPECT_EQ(m.packagesList()[0].toMap()["id"].toString(), "cask:firefox");
  EXPECT_TRUE(m.runtimesList()[2].toMap()["lastUsed"].isNull());
  EXPECT_EQ(m.cleanupMap()["bytes"].toLongLong(), 43901500);
}

TEST_F(DeveloperModelTest, DockerStoppedAndCleanAllSkipsIt) {
  w.installBrew();
  w.installDocker();
  w.answer("docker", kDF, "Cannot connect to the Docker daemon at unix:///var/run/docker.sock.\n", 1);
  w.answer("brew", "cleanup --dry-run", "Would remove: /x (2MB)\n");
  DeveloperModel m(w.roots, nullptr);
  loaded(m);
  EXPECT_TRUE(m.dockerInstalled());
  EXPECT_FALSE(m.dockerRunning());
  EXPECT_TRUE(m.docker().empty());
  await([&](DeveloperModel::Then t) { m.cleanAll(std::move(t)); });
  EXPECT_EQ(w.actions(), (std::vector<std::string>{"brew cleanup", "brew autoremove"}));
}

// Docker as the distributions install it, found on the session's PATH: listed
// and pruned there, with the engine's address in $DOCKER_HOST passed on to it.
TEST_F(DeveloperModelTest, DockerOnThePath) {
  const std::string bin = w.dir / "session/bin";
  w.installDockerAt(bin + "/docker");
  w.answerWithFixture("docker", kDF, "docker-df.txt");
  w.hook("docker", kDF, "printf '%s\\n' \"$DOCKER_HOST\" > \"$d/host\"\n");
  std::optional<testenv::ScopedEnv> host(std::in_place, "DOCKER_HOST", "unix:///run/user/1000/docker.sock");
  DeveloperModel m(w.roots, nullptr, "relative/bin:" + bin);
  EXPECT_TRUE(m.dockerInstalled());
  loaded(m);
  EXPECT_TRUE(m.dockerRunning());
  ASSERT_EQ(m.docker().size(), 4u);
  EXPECT_EQ(testenv::readFile(w.dir / "state/docker/host"), "unix:///run/user/1000/docker.sock\n");
  await([&](DeveloperModel::Then t) { m.prune("Build Cache", std::move(t)); });
  EXPECT_EQ(m.status(), "Build Cache cleared");
  EXPECT_EQ(w.actions(), (std::vector<std::string>{"docker builder prune -a -f"}));
  host.reset();
  // Not on the PATH given: not installed.
  DeveloperModel elsewhere(w.roots, nullptr, w.dir / "other/bin");
  EXPECT_FALSE(elsewhere.dockerInstalled());
}

// Clean All runs exactly its five commands in order, then measures with a
// load begun after them.
TEST_F(DeveloperModelTest, CleanAllRunsItsCommandsInOrder) {
  w.everything();
  // Homebrew's clean-up takes its old versions away.
  w.hook("brew", "cleanup", "rm -f \"$d/cleanup_--dry-run.out\"\n");
  DeveloperModel m(w.roots, nullptr);
  loaded(m);
  const int64_t before = m.cleanAllBytes();
  m.cleanAll();
  m.cleanAll();  // refused while "all" is busy
  EXPECT_EQ(m.busy(), std::set<std::string>{"all"});
  ASSERT_TRUE(testenv::waitUntil([&] { return m.status().has_value(); }, 60000));
  EXPECT_TRUE(m.busy().empty());
  EXPECT_EQ(w.actions(), (std::vector<std::string>{"brew cleanup", "brew autoremove", "docker container prune -f",
                                                   "docker builder prune -a -f", "xcrun simctl delete unavailable"}));
  EXPECT_EQ(before - m.cleanAllBytes(), 43901500);
  EXPECT_EQ(m.status(), "Cleaned \u00B7 about 43.9 MB freed");
  EXPECT_FALSE(m.loading());
}

TEST_F(DeveloperModelTest, CleanAllStatus) {
  w.installBrew();
  w.answer("brew", "cleanup --dry-run", "Would remove: /x (2MB)\n");
  DeveloperModel m(w.roots, nullptr);
  loaded(m);
  auto clean = [&] {
    await([&](DeveloperModel::Then t) { m.cleanAll(std::move(t)); });
    return m.status().value_or("(none)");
  };
  // Every command failed: the last failure's own line, else the general text.
  w.answer("brew", "cleanup", "Error: first\n", 1);
  w.answer("brew", "autoremove", "==> Autoremoving\nError: second\n", 1);
  EXPECT_EQ(clean(), "Error: second");
  w.answer("brew", "autoremove", "", 1);
  EXPECT_EQ(clean(), "That didn't work");
  // One worked: what the reload shows as gone, here nothing.
  w.answer("brew", "autoremove", "", 0);
  EXPECT_EQ(clean(), "Cleaned \u00B7 about 0 bytes freed");
}

// Names and ids that fail their checks never reach a command line, and the status stays.
TEST_F(DeveloperModelTest, RefusedNamesNeverReachTheTools) {
  w.everything();
  w.answer("brew", "info --installed --json=v2",
           R"({"formulae": [{"name": "a/../b"}, {"name": "-rf"}, {"name": "ok"}], "casks": []})");
  DeveloperModel m(w.roots, nullptr);
  loaded(m);
  const size_t before = w.calls().size();
  std::vector<BrewPackage> refused = {m.packages()[0], m.packages()[1]};  // listed, but unsafe
  for (const char* name : {"foo bar", "foo;rm", "", "wget", "./x"}) {
    BrewPackage p;
    p.name = name;
    refused.push_back(p);  // not listed
  }
  for (const BrewPackage& p : refused) {
    await([&](DeveloperModel::Then t) { m.upgrade(p, std::move(t)); });
    await([&](DeveloperModel::Then t) { m.uninstall(p, std::move(t)); });
  }
  m.upgrade(QString("formula:-rf"));
  m.uninstall(QString("formula:wget"));
  Simulator s = m.simulators()[0];
  for (const char* udid : {"1234", "0B5C3F1E-2D4A-4C59-9E1B-7F6A2B3C4D5G", "0B5C3F1E-2D4A-4C59-9E1B-7F6A2B3C4D5E0",
                           "--help-2D4A-4C59-9E1B-7F6A2B3C4D5E000"}) {
    s.udid = udid;
    await([&](DeveloperModel::Then t) { m.deleteSimulator(s, std::move(t)); });
  }
  SimRuntime r = m.runtimes()[0];
  r.id = "com.apple.CoreSimulator.SimRuntime.iOS-17-2";
  await([&](DeveloperModel::Then t) { m.deleteRuntime(r, std::move(t)); });
  await([&](DeveloperModel::Then t) { m.prune("Networks", std::move(t)); });
  m.deleteSimulator(QString("not-listed"));
  EXPECT_EQ(w.calls().size(), before);
  EXPECT_FALSE(m.status());
  EXPECT_TRUE(m.busy().empty());
}

// A second press while the first runs does nothing; the key is busy meanwhile.
TEST_F(DeveloperModelTest, OneBusyKeyRunsOnce) {
  w.everything();
  w.hold("brew", "upgrade openssl@3");
  DeveloperModel m(w.roots, nullptr);
  loaded(m);
  m.upgrade(QString("formula:openssl@3"));
  ASSERT_TRUE(testenv::waitUntil([&] {
    auto c = w.calls();
    return std::find(c.begin(), c.end(), "brew upgrade openssl@3") != c.end();
  }));
  m.upgrade(package(m, "openssl@3"), {});
  EXPECT_EQ(m.busy(), std::set<std::string>{"formula:openssl@3"});
  // Another key runs meanwhile.
  bool pruned = false;
  m.prune("Images", [&] { pruned = true; });
  ASSERT_TRUE(testenv::waitUntil([&] { return pruned; }));
  EXPECT_EQ(m.status(), "Images cleared");
  w.release("brew", "upgrade openssl@3");
  ASSERT_TRUE(testenv::waitUntil([&] { return m.busy().empty() && m.status() == "openssl@3 updated"; }));
  EXPECT_EQ(w.actions(), (std::vector<std::string>{"brew upgrade openssl@3", "docker image prune -a -f"}));
}

// Each action's command line, status text and the one part it reloads.
TEST_F(DeveloperModelTest, ActionsStatusAndReload) {
  w.everything();
  DeveloperModel m(w.roots, nullptr);
  loaded(m);
  const SimRuntime ios = m.runtimes()[0];
  const Simulator watch = m.simulators()[0];
  w.answer("brew", "uninstall openssl@3",
           "==> Uninstalling\nError: Refusing to uninstall openssl@3\nbecause it is required by curl\n", 1);
  w.answer("brew", "uninstall --cask firefox", "", 1);
  struct Case {
    std::function<void(DeveloperModel::Then)> run;
    const char* command;
    const char* status;
    const char* reload;  // the listing that follows the command
  } cases[] = {
      {[&](auto t) { m.upgrade(package(m, "firefox"), t); }, "brew upgrade --cask firefox", "firefox updated",
       "brew info --installed --json=v2"},
      {[&](auto t) { m.uninstall(package(m, "openssl@3"), t); }, "brew uninstall openssl@3",
       "because it is required by curl", "brew info --installed --json=v2"},
      {[&](auto t) { m.uninstall(package(m, "firefox"), t); }, "brew uninstall --cask firefox", "That didn't work",
       "brew info --installed --json=v2"},
      {[&](auto t) { m.brew({"upgrade"}, "brew:upgrade", "Homebrew packages updated", t); }, "brew upgrade",
       "Homebrew packages updated", "brew info --installed --json=v2"},
      {[&](auto t) { m.prune("Build Cache", t); }, "docker builder prune -a -f", "Build Cache cleared",
       "docker system df --format {{json .}}"},
      {[&](auto t) { m.deleteRuntime(ios, t); }, "xcrun simctl runtime delete 6A2B9C7D-1E3F-4A5B-8C6D-7E8F9A0B1C2D",
       "iOS 17.2 deleted", "xcode-select -p"},
      {[&](auto t) { m.deleteSimulator(watch, t); }, "xcrun simctl delete 2D7E5B3A-4F6C-4E7B-9A3D-9B8C4D5E6F70",
       "Apple Watch Series 8 (45mm) deleted", "xcode-select -p"},
  };
  for (const Case& c : cases) {
    const size_t before = w.calls().size();
    await(c.run);
    const std::vector<std::string> calls = w.calls();
    ASSERT_GE(calls.size(), before + 2) << c.command;
    EXPECT_EQ(calls[before], c.command);
    EXPECT_EQ(calls[before + 1], c.reload) << c.command;
    // Only that part reloads ("br", "do", "xc").
    for (size_t i = before + 1; i < calls.size(); ++i)
      EXPECT_EQ(calls[i].substr(0, 2), std::string(c.reload).substr(0, 2)) << c.command << ": " << calls[i];
    EXPECT_EQ(m.status(), c.status);
  }
}

// The page's clean-up: autoremove only when the reload after cleanup still lists unneeded formulae.
TEST_F(DeveloperModelTest, HomebrewCleanUpThenAutoremoveWhenStillNeeded) {
  w.everything();
  DeveloperModel m(w.roots, nullptr);
  loaded(m);
  await([&](DeveloperModel::Then t) { m.cleanUpHomebrew(std::move(t)); });
  EXPECT_EQ(w.actions(), (std::vector<std::string>{"brew cleanup", "brew autoremove"}));
  EXPECT_EQ(m.status(), "Homebrew cleaned up");
  w.hook("brew", "cleanup", "rm -f \"$d/autoremove_--dry-run.out\"\n");
  await([&](DeveloperModel::Then t) { m.cleanUpHomebrew(std::move(t)); });
  EXPECT_TRUE(m.unneeded().empty());
  EXPECT_EQ(w.actions(), (std::vector<std::string>{"brew cleanup", "brew autoremove", "brew cleanup"}));
}

// The deletions of the simulators whose runtime is gone run one after another,
// each after the reload of the one before, and a failure does not stop them.
TEST_F(DeveloperModelTest, SimulatorsDeletedOneAfterAnother) {
  w.everything();
  DeveloperModel m(w.roots, nullptr);
  loaded(m);
  w.answer("xcrun", "simctl delete 2D7E5B3A-4F6C-4E7B-9A3D-9B8C4D5E6F70", "error: busy\n", 1);
  const size_t before = w.calls().size();
  m.deleteSimulators(QStringList{"2D7E5B3A-4F6C-4E7B-9A3D-9B8C4D5E6F70", "3E8F6C4B-5A7D-4F8C-AB4E-AC9D5E6F7081"});
  ASSERT_TRUE(testenv::waitUntil([&] { return m.status() == "Apple Watch Ultra deleted" && m.busy().empty(); }));
  ASSERT_TRUE(testenv::waitUntil([&] { return w.calls().size() == before + 8; }));
  std::vector<std::string> calls = w.calls();
  calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
  EXPECT_EQ(calls,
            (std::vector<std::string>{"xcrun simctl delete 2D7E5B3A-4F6C-4E7B-9A3D-9B8C4D5E6F70", "xcode-select -p",
                                      "xcrun simctl list devices --json", "xcrun simctl runtime list --json",
                                      "xcrun simctl delete 3E8F6C4B-5A7D-4F8C-AB4E-AC9D5E6F7081", "xcode-select -p",
                                      "xcrun simctl list devices --json", "xcrun simctl runtime list --json"}));
}

// A load that ends after a newer one of the same part changes nothing.
TEST_F(DeveloperModelTest, LateLoadIsNotApplied) {
  w.installDocker();
  w.answer("docker", kDF,
           R"({"Type":"Images","Size":"2GB"})"
           "\n");
  // The first listing is slow and old; the second is quick and new.
  w.hook("docker", kDF,
         "if [ ! -e \"$d/first\" ]; then touch \"$d/first\"; sleep 1; "
         "echo '{\"Type\":\"Images\",\"Size\":\"1GB\"}'; exit 0; fi\n");
  DeveloperModel m(w.roots, nullptr);
  int ended = 0;
  m.loadDocker([&] { ++ended; });
  ASSERT_TRUE(testenv::waitUntil([&] { return std::filesystem::exists(w.dir / "state/docker/first"); }));
  m.loadDocker([&] { ++ended; });
  ASSERT_TRUE(testenv::waitUntil([&] { return ended == 2; }));
  ASSERT_EQ(m.docker().size(), 1u);
  EXPECT_EQ(m.docker()[0].size, 2000000000);
}

}  // namespace
