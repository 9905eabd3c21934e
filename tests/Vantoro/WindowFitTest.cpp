// Every window of the app on a screen of 1024 x 700 under a window manager
// that frames it (openbox on a private X server): once the frame is known,
// the window with its frame lies within the screen. Each window is opened
// by a launch of `vantoro` of its own.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Services/Settings.h"
#include "tests/Vantoro/TraySession.h"

extern char** environ;

namespace {

using testenv::Vantoro;
using testenv::waitFor;
using testenv::XClient;

constexpr int kWidth = 1024, kHeight = 700;

// openbox on `display`, stopped when destroyed; none when it is not installed.
class WindowManager {
 public:
  explicit WindowManager(const std::string& display) {
    std::vector<std::string> env{"DISPLAY=" + display};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const char* argv[] = {"openbox", nullptr};
    if (posix_spawnp(&pid_, "openbox", &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~WindowManager() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

TEST(WindowFit, EveryWindowFitsTheScreenOnceFramed) {
  testenv::TempHome home;
  Settings::standard().set("welcomed", true);
  testenv::VirtualDisplay display("1024x700x24");
  if (!display.running()) {
    GTEST_SKIP() << "no Xvfb to run a private X server";
  }
  XClient x(display.name());
  ASSERT_TRUE(x.connected());
  WindowManager wm(display.name());
  // Without openbox nothing takes the display.
  if (!wm.started() || !waitFor([&] { return x.managed(); }, 60000)) GTEST_SKIP() << "no openbox to frame the windows";

  const struct {
    std::vector<std::string> args;
    const char* title;
  } cases[] = {
      {{}, "Vantoro"},
      {{"--window", "settings"}, "Settings"},
      {{"--window", "history"}, "Cleaning History"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Vantoro app(VANTORO_BINARY, home, display.name(), "app.log", c.args);
    // The window as the screen shows it, frame and all, once the window manager framed it.
    auto framed = [&]() -> std::optional<testenv::XWindow> {
      for (const auto& t : x.topLevels())
        if (t.framed && t.client.title == c.title) return t.client;
      return std::nullopt;
    };
    ASSERT_TRUE(waitFor([&] { return framed().has_value(); })) << testenv::readFile(home / "app.log");
    auto fits = [](const testenv::XWindow& w) {
      return w.x >= 0 && w.y >= 0 && w.x + w.width <= kWidth && w.y + w.height <= kHeight;
    };
    const bool fitted = waitFor([&] {
      const auto w = framed();
      return w && fits(*w);
    });
    const auto w = framed();
    ASSERT_TRUE(w);
    EXPECT_TRUE(fitted) << "the window lies at " << w->x << "," << w->y << " and is " << w->width << " x " << w->height
                        << " with its frame";
    // The main window takes what the screen gives, not less.
    if (c.args.empty()) {
      EXPECT_GT(w->width, kWidth - 40);
    }
  }
}

}  // namespace
