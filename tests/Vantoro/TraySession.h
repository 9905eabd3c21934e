// Test helpers: the running app in a desktop session of its own: a private
// X server, the session bus the program runs under (dbus-run-session) and a
// fake tray host; `vantoro` started in a private HOME and stopped at the end.
// Used by the tray tests and the tray benchmark.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Services/Settings.h"
#include "tests/FakeTrayHost.h"
#include "tests/TestDisplay.h"
#include "tests/TestEnv.h"

extern char** environ;

namespace testenv {

inline bool waitFor(const std::function<bool()>& done, int ms = 120000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The program `binary` (vantoro) on `display` with HOME at `home`, its
// output in the file `log` there; stopped when destroyed.
class Vantoro {
 public:
  // `args` follow the program's name.
  Vantoro(const std::string& binary, const TempHome& home, const std::string& display, const std::string& log,
          const std::vector<std::string>& args = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("QT_QPA_PLATFORM=", 0) != 0 && v.rfind("DISPLAY=", 0) != 0) env.push_back(v);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (home / log).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Vantoro() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGTERM);
      if (waitEnd(5000) < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
  }
  // Its wait status once it ended within `ms`; -1 while it runs.
  int waitEnd(int ms) {
    int status = -1;
    waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, ms) ? ended_ = true : status = -1;
    return ended_ ? status : -1;
  }
  bool running() { return pid_ > 0 && !ended_ && waitEnd(0) < 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// The desktop: an X server, a tray host, and a private HOME with the app's settings.
struct Session {
  TempHome home;
  VirtualDisplay display;
  std::unique_ptr<XClient> x;
  std::unique_ptr<FakeStatusNotifierWatcher> host;
  SessionClient bus;

  // `extra`: "showInMenuBar" on; `shows`: "menuBarShows"; `follow`: the host
  // fetches each new icon and tooltip, as panels do.
  explicit Session(bool extra, const char* shows = nullptr, bool follow = false) {
    Settings::standard().set("welcomed", true);
    if (extra) Settings::standard().set("showInMenuBar", true);
    if (shows) Settings::standard().set("menuBarShows", shows);
    if (!display.running()) return;
    x = std::make_unique<XClient>(display.name());
    host = std::make_unique<FakeStatusNotifierWatcher>(follow);
  }
  bool ready() { return display.running() && x->connected() && host->ready() && bus.bus(); }

  std::optional<XWindow> window(const std::function<bool(const XWindow&)>& which) {
    for (const XWindow& w : x->windows())
      if (which(w)) return w;
    return std::nullopt;
  }
  std::optional<XWindow> mainWindow() {
    return window([](const XWindow& w) { return w.title == "Vantoro" && w.type == "_NET_WM_WINDOW_TYPE_NORMAL"; });
  }
  std::optional<XWindow> panel() {
    return window([](const XWindow& w) { return w.type == "_NET_WM_WINDOW_TYPE_UTILITY"; });
  }
};

}  // namespace testenv
