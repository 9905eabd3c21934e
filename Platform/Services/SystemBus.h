// One connection to the system bus, for the readers of system services
// (the disk service, the login manager).
//
// An empty address means the machine's system bus (DBUS_SYSTEM_BUS_ADDRESS,
// else the standard socket); tests give the address of a private bus. A bus
// that cannot be reached leaves the connection empty: callers treat that as
// a missing reading. One connection per thread.
#pragma once

#include <systemd/sd-bus.h>

#include <string>

class SystemBus {
 public:
  explicit SystemBus(const std::string& address = "");
  ~SystemBus();
  SystemBus(const SystemBus&) = delete;
  SystemBus& operator=(const SystemBus&) = delete;

  explicit operator bool() const { return bus_ != nullptr; }
  sd_bus* get() const { return bus_; }

  // A call answered with an error that says the service is not there (not
  // running, not installed, not allowed to be called) rather than that the
  // object or property asked for is.
  static bool serviceMissing(const sd_bus_error& error, int result);

 private:
  sd_bus* bus_ = nullptr;
};
