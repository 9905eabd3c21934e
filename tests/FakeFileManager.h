// Test helper: a private session bus (dbus-daemon) with a stand-in file
// manager that records the ShowItems and ShowFolders calls it receives.
// While it lives, DBUS_SESSION_BUS_ADDRESS points at the private bus.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testenv {

// Runs a throwaway session bus and answers the file manager's name on it, so that a test can see
// which URIs were asked to be shown. The constructor starts the daemon, points the environment at
// it, claims the name and hands the connection to a thread; a step that fails returns early and
// leaves ready_ false. The thread's handler appends to calls_ under mu_, and calls() copies the
// list out. The destructor copes with a setup that stopped halfway.
class FakeFileManager {
 public:
  struct Call {
    std::string method;
    std::vector<std::string> uris;
  };

  FakeFileManager() {
    saved_ = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    // Kept apart from saved_ because a variable set to an empty text must be put back, not unset.
    hadSaved_ = std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
    FILE* p = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (!p) return;
    char line[512];
    // The address comes first and the process id second, so the two reads must stay in this order.
    if (std::fgets(line, sizeof line, p)) address_ = trim(line);
    if (std::fgets(line, sizeof line, p)) daemon_ = std::atoi(line);
    ::pclose(p);
    if (address_.empty() || daemon_ <= 0) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    // sd_bus_open_user takes its address from the environment, so the variable has to be set
    // before this.
    if (sd_bus_open_user(&bus_) < 0) return;
    if (sd_bus_request_name(bus_, "org.freedesktop.FileManager1", 0) < 0) return;
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("ShowItems", "ass", "", &FakeFileManager::onCall, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("ShowFolders", "ass", "", &FakeFileManager::onCall, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    if (sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", vtable,
                                 this) < 0)
      return;
    ready_ = true;
    loop_ = std::thread([this] {
      while (!stop_) {
        int r = sd_bus_process(bus_, nullptr);
        if (r < 0) break;
        // Zero means nothing was pending. The wait is in microseconds, so stop_ is looked at again
        // after 50 ms at the latest; a positive result loops at once to drain the queue.
        if (r == 0) sd_bus_wait(bus_, 50'000);
      }
    });
  }

  ~FakeFileManager() {
    stop_ = true;
    // The thread uses bus_ until it ends, so it is joined before the connection is closed.
    if (loop_.joinable()) loop_.join();
    if (bus_) sd_bus_flush_close_unref(bus_);
    // The guard matters: kill with -1, the initial value, would signal every process it may.
    if (daemon_ > 0) ::kill(daemon_, SIGTERM);
    if (hadSaved_)
      ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_.c_str(), 1);
    else
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  // False when no private bus could be started (dbus-daemon missing).
  bool ready() const { return ready_; }

  std::vector<Call> calls() {
    std::lock_guard g(mu_);
    return calls_;
  }

 private:
  static std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

  static int onCall(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* fm = static_cast<FakeFileManager*>(self);
    char** strv = nullptr;
    const char* startup = nullptr;
    if (sd_bus_message_read_strv(m, &strv) < 0 || sd_bus_message_read(m, "s", &startup) < 0) return -EINVAL;
    Call c{sd_bus_message_get_member(m), {}};
    // The strings and the array holding them belong to the caller of read_strv, so each is copied,
    // then freed.
    for (char** s = strv; s && *s; ++s) {
      c.uris.push_back(*s);
      std::free(*s);
    }
    std::free(strv);
    {
      std::lock_guard g(fm->mu_);
      fm->calls_.push_back(std::move(c));
    }
    // The call is recorded before the reply goes out, so a client that waited for its answer finds
    // it in calls().
    return sd_bus_reply_method_return(m, "");
  }

  std::string saved_;
  bool hadSaved_ = false;
  std::string address_;
  pid_t daemon_ = -1;
  sd_bus* bus_ = nullptr;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::thread loop_;
  std::mutex mu_;
  std::vector<Call> calls_;
};

}  // namespace testenv
