// Test helpers: a private session bus (tests/TestBus.h, pointed to by
// DBUS_SESSION_BUS_ADDRESS for the helper's lifetime) and a notification
// server on it that records what it is shown.
#pragma once

#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "tests/TestBus.h"

namespace testenv {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
  }
  ~PrivateSessionBus() {
    if (hadOld_)
      setenv("DBUS_SESSION_BUS_ADDRESS", old_.c_str(), 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  bool running() const { return bus_.running(); }
  const std::string& address() const { return bus_.address(); }

 private:
  PrivateBus bus_;
  std::string old_;
  bool hadOld_ = false;
};

// Owns org.freedesktop.Notifications on the current session bus and records each Notify call.
class NotificationServer {
 public:
  struct Shown {
    std::string app, title, body;
  };

  NotificationServer()
      : service_(sessionAddress(), "org.freedesktop.Notifications", [this](sd_bus* bus) { return add(bus); }) {}
  bool ready() { return service_.ready(); }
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
  static std::string sessionAddress() {
    const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return a ? a : "";
  }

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

  bool add(sd_bus* bus) {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    return sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                    vtable, this) >= 0;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Shown> shown_;
  BusService service_;  // last: it serves the members above
};

}  // namespace testenv
