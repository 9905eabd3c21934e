// The login-item watch over a fixture home and system root: which files are
// items, and which are new since the stored list.
#include "VantoroKit/Agent/LoginItemWatch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/TestEnv.h"

namespace {

namespace fs = std::filesystem;

const std::string kEntry = "[Desktop Entry]\nExec=tray\n";

class LoginItemWatchTest : public testing::Test {
 protected:
  LoginItemWatchTest() {
    Places::Roots system;
    system.root = dir.path();
    r = Places::ofHome(dir / "home", "", system);
  }
  std::string make(const std::string& rel, const std::string& text = "x") {
    testenv::writeFile(dir / rel, text);
    return dir / rel;
  }
  std::set<std::string> current() { return LoginItemWatch::current(LoginItemWatch::places(r)); }

  testenv::TempDir dir;
  Places::Roots r;
};

TEST_F(LoginItemWatchTest, ItemsAreTheDirectFilesOfTheirKind) {
  const std::set<std::string> items{
      make("home/Library/LaunchAgents/com.example.updater.plist"),
      make("home/Library/LaunchAgents/.hidden.plist"),
      make("Library/LaunchAgents/com.example.updater.plist"),  // same name, another item
      make("Library/LaunchDaemons/com.example.daemon.plist"),
      make("home/.config/systemd/user/sync.service"),
      make("home/.config/systemd/user/backup.timer"),  // a timer starts a job too
      make("home/.config/autostart/tray.desktop", kEntry),
      make("etc/xdg/autostart/panel.desktop", kEntry),
      make("etc/systemd/user/shared.service"),
      make("etc/systemd/system/backup.service"),
      make("etc/systemd/system/backup.timer"),
      make("etc/systemd/user/shared.timer"),
      // An instance of a template of the folder, by the link that enables it.
      make("home/.config/systemd/user/default.target.wants/rclone@gdrive.service"),
      make("etc/systemd/system/timers.target.wants/backup@daily.timer"),
  };
  make("home/.config/systemd/user/rclone@.service");  // a template starts nothing by itself
  make("etc/systemd/system/backup@.timer");
  make("etc/systemd/system/timers.target.wants/other@x.timer");  // no template here
  make("home/Library/LaunchAgents/updater.PLIST");
  make("home/Library/LaunchAgents/updater.plist.bak");
  make("home/Library/LaunchAgents/inner/deep.plist");
  make("etc/systemd/system/multi-user.target.wants/x.plist");
  make("etc/systemd/system/timers.target.wants/backup.timer");
  make("home/.config/systemd/user/backup.timer.bak");
  make("home/.config/autostart/tray.service");
  // The user's switched-off copy of an entry starts nothing.
  make("home/.config/autostart/panel.desktop", "[Desktop Entry]\nExec=panel\nHidden=true\n");
  EXPECT_EQ(current(), items);

  // Without the user's folders the others are still listed.
  fs::remove_all(dir / "home");
  EXPECT_EQ(current().size(), items.size() - 6);
}

// A new service and the timer that starts it are one job, also as
// instances enabled by links in two install folders; other services stay jobs.
TEST_F(LoginItemWatchTest, AServiceAndItsTimerAreOneJob) {
  const std::string units = "home/.config/systemd/user/";
  const std::string timer = make(units + "timers.target.wants/backup@gdrive.timer", "[Timer]\nOnCalendar=daily\n");
  const std::string service = make(units + "default.target.wants/backup@gdrive.service");
  const std::string sync = make(units + "sync.timer", "[Timer]\nUnit=sync-job@%p.service\n");
  const std::string job = make(units + "sync-job@sync.service");
  const std::string other = make(units + "other.service");
  const std::set<std::string> now{timer, service, sync, job, other};
  EXPECT_EQ(LoginItemWatch::jobs(now, now), (std::set<std::string>{timer, sync, other}));
  // The timer was there before: its new service is no new job.
  EXPECT_TRUE(LoginItemWatch::jobs({service}, now).empty());
}

TEST_F(LoginItemWatchTest, NewPathsAreAddedOnesMovedOrRenamed) {
  const std::string user = dir / "home/Library/LaunchAgents/a.plist";
  const std::string system = dir / "Library/LaunchAgents/a.plist";
  EXPECT_TRUE(LoginItemWatch::added(std::nullopt, {user, system}).empty());  // first run
  // Moved from the system's folder to the user's: a new path.
  EXPECT_EQ(LoginItemWatch::added(std::set<std::string>{system}, {user}), std::set<std::string>{user});
  // Renamed: new; deleted: not reported.
  EXPECT_EQ(LoginItemWatch::added(std::set<std::string>{user, system}, {user, system + ".old.plist"}),
            std::set<std::string>{system + ".old.plist"});
  EXPECT_TRUE(LoginItemWatch::added(std::set<std::string>{user, system}, {user}).empty());
  EXPECT_EQ(LoginItemWatch::name("/Library/LaunchAgents/com.example.updater.plist"), "com.example.updater");
  EXPECT_EQ(LoginItemWatch::name("/etc/systemd/system/backup.service"), "backup");
}

}  // namespace
