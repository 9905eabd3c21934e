// Test helpers: a private session bus (its own dbus-daemon on a socket in a
// temporary folder, pointed to by DBUS_SESSION_BUS_ADDRESS for the helper's
// lifetime) and a notification server on it that records what it is shown.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/TestEnv.h"

extern char** environ;

namespace testenv {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    std::string socket = dir_ / "bus";
    address_ = "unix:path=" + socket;
    std::string addressArg = "--address=" + address_;
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                          addressArg.c_str(), nullptr};
    if (posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
    for (int i = 0; i < 500 && pid_ > 0 && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateSessionBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (hadOld_) setenv("DBUS_SESSION_BUS_ADDRESS", old_.c_str(), 1);
    else unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  bool running() const { return pid_ > 0; }
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_, old_;
  bool hadOld_ = false;
};

// Owns org.freedesktop.Notifications on the current session bus and records each Notify call.
class NotificationServer {
 public:
  struct Shown { std::string app, title, body; };

  NotificationServer() {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(10), [this] { return ready_; });
  }
  ~NotificationServer() {
    stop_ = true;
    thread_.join();
  }
  bool ready() {
    std::lock_guard<std::mutex> lock(mu_);
    return owned_;
  }
  std::vector<Shown> shown() {
    std::lock_guard<std::mutex> lock(mu_);
    return shown_;
  }
  // Waits until at least `n` notifications came in or `timeout` passed; answers how many came.
  size_t waitFor(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return shown_.size() >= n; });
    return shown_.size();
  }

 private:
  static int onNotify(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<NotificationServer*>(data);
    const char *app = nullptr, *icon = nullptr, *title = nullptr, *body = nullptr;
    uint32_t replaces = 0;
    if (sd_bus_message_read(m, "susss", &app, &replaces, &icon, &title, &body) < 0) return -EINVAL;
    uint32_t id;
    {
      std::lock_guard<std::mutex> lock(self->mu_);
      self->shown_.push_back({app, title, body});
      id = static_cast<uint32_t>(self->shown_.size());
    }
    self->cv_.notify_all();
    return sd_bus_reply_method_return(m, "u", id);
  }

  void serve() {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    bool ok = sd_bus_open_user(&bus) >= 0 &&
              sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", vtable, this) >= 0 &&
              sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) >= 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      ready_ = true;
      owned_ = ok;
    }
    cv_.notify_all();
    while (ok && !stop_) {
      int r = sd_bus_process(bus, nullptr);
      if (r < 0) break;
      if (r > 0) continue;
      sd_bus_wait(bus, 100'000);
    }
    sd_bus_slot_unref(slot);
    if (bus) sd_bus_flush_close_unref(bus);
  }

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false, owned_ = false;
  std::vector<Shown> shown_;
};

}  // namespace testenv
