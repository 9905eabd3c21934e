// The startup tests' world: a private home copied from the fixture home, the
// fixture system root, and the stand-ins for launchctl and systemctl, which
// print recorded output by argument and log every call (systemctl's also
// enables, disables and masks the private home's units as the real one does).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "VantoroKit/Startup/BackgroundItems.h"
#include "tests/TestEnv.h"

namespace startupworld {

namespace fs = std::filesystem;

inline const std::string kFixtures = std::string(VANTORO_FIXTURES) + "/Startup";
inline const std::string kRoot = kFixtures + "/root";
inline const std::string kLaunchctl = kFixtures + "/bin/launchctl";
inline const std::string kSystemctl = kFixtures + "/bin/systemctl";
inline constexpr uid_t kUid = 501;  // the user of the recorded outputs and dump

class World {
 public:
  World() {
    fs::copy(kFixtures + "/home", home.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    setenv("STARTUP_TOOL_LOG", log().c_str(), 1);
    // systemctl's stand-in changes the links of the private home's units, as the real one would.
    setenv("STARTUP_USER_UNITS", (home / ".config/systemd/user").c_str(), 1);
    unsetenv("STARTUP_LAUNCHCTL_STATUS");
    unsetenv("STARTUP_SYSTEMCTL_STATUS");
  }
  ~World() {
    unsetenv("STARTUP_TOOL_LOG");
    unsetenv("STARTUP_USER_UNITS");
  }

  BackgroundItems::World world() const {
    BackgroundItems::World w;
    w.home = home.path();
    w.root = kRoot;
    w.launchctl = kLaunchctl;
    w.systemctl = kSystemctl;
    w.uid = kUid;
    w.places = Places::ofHome(home.path(), "", Places::current());
    w.places.root = kRoot;
    w.runningApps = [] { return std::set<std::string>{"com.example.helper"}; };
    return w;
  }

  std::string log() const { return tools / "calls.log"; }
  std::string calls() const { return testenv::readFile(log()); }
  void clearCalls() const { fs::remove(log()); }

  // The recorded dump with the fixture root in its legacy records' URLs.
  std::string dump() const {
    std::string text = testenv::readFile(kFixtures + "/dumpbtm.txt");
    for (size_t at; (at = text.find("@ROOT@")) != std::string::npos;) text.replace(at, 6, kRoot);
    return text;
  }

  testenv::TempDir home;
  testenv::TempDir tools;
};

}  // namespace startupworld
