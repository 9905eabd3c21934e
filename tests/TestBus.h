// Test helpers: a private bus (its own dbus-daemon on a socket in a
// temporary folder; nothing in the environment points to it) and a service
// served on it with sd-bus from a thread of its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tests/TestEnv.h"

extern char** environ;

namespace testenv {

class PrivateBus {
 public:
  PrivateBus() {
    std::string socket = dir_ / "bus";
    address_ = "unix:path=" + socket;
    // The daemon prints its address once it listens: the socket file alone
    // shows up before connections are accepted.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const int printFd = fds[1] == 3 ? 4 : 3;
    std::string addressArg = "--address=" + address_;
    std::string printArg = "--print-address=" + std::to_string(printFd);
    const char* argv[] = {"dbus-daemon",      "--session",      "--nofork", "--nopidfile",
                          addressArg.c_str(), printArg.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], printFd);
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string printed;
    char buf[256];
    ssize_t n = 0;
    while (pid_ > 0 && printed.find('\n') == std::string::npos &&
           ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
      if (n > 0) printed.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    if (pid_ > 0 && printed.find('\n') == std::string::npos) {  // it ended without listening
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0; }
  const std::string& address() const { return address_; }
  // An address where no bus listens.
  std::string deadAddress() const { return "unix:path=" + (dir_ / "no-bus"); }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

// Owns `name` on the bus at `address` and serves the objects that `setup`
// adds, on a thread of its own, until destroyed.
class BusService {
 public:
  BusService(std::string address, std::string name, std::function<bool(sd_bus*)> setup)
      : address_(std::move(address)), name_(std::move(name)), setup_(std::move(setup)) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return started_; });  // serve() always says when it got going or failed
  }
  ~BusService() {
    stop_ = true;
    thread_.join();
  }
  bool ready() {
    std::lock_guard<std::mutex> lock(mu_);
    return owned_;
  }

 private:
  void serve() {
    sd_bus* bus = nullptr;
    bool ok = sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, address_.c_str()) >= 0 &&
              sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0 && setup_(bus) && own(bus);
    {
      std::lock_guard<std::mutex> lock(mu_);
      started_ = true;
      owned_ = ok;
    }
    cv_.notify_all();
    while (ok && !stop_) {
      int r = sd_bus_process(bus, nullptr);
      if (r < 0) break;
      if (r > 0) continue;
      sd_bus_wait(bus, 100'000);
    }
    if (bus) sd_bus_flush_close_unref(bus);  // drops the objects' slots with it
  }

  // A service just destroyed may still hold the name until the daemon sees
  // its connection close: wait in the queue for it rather than fail.
  bool own(sd_bus* bus) {
    bool acquired = false;
    auto onAcquired = [](sd_bus_message* m, void* self, sd_bus_error*) {
      const char* name = nullptr;
      auto* s = static_cast<std::pair<const std::string*, bool*>*>(self);
      if (sd_bus_message_read(m, "s", &name) >= 0 && name && *s->first == name) *s->second = true;
      return 0;
    };
    std::pair<const std::string*, bool*> state{&name_, &acquired};
    sd_bus_slot* slot = nullptr;
    if (sd_bus_match_signal(bus, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "NameAcquired", onAcquired, &state) < 0)
      return false;
    int r = sd_bus_request_name(bus, name_.c_str(), SD_BUS_NAME_QUEUE);
    if (r > 0) acquired = true;  // 0: queued behind the last owner
    while (r >= 0 && !acquired) {
      r = sd_bus_process(bus, nullptr);
      if (r == 0) r = sd_bus_wait(bus, UINT64_MAX);
    }
    sd_bus_slot_unref(slot);
    return acquired;
  }

  std::string address_, name_;
  std::function<bool(sd_bus*)> setup_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false, owned_ = false;
};

}  // namespace testenv
