/*
 * Builds one Notify call field by field, sends it and waits for the reply; success requires that
 * the reply carries a readable notification id.
 */
#include "Platform/Services/DesktopNotifications.h"

#include <systemd/sd-bus.h>

#include <cstdint>

namespace DesktopNotifications {
namespace {

constexpr uint64_t kCallTimeoutUsec = 5'000'000;

}  // namespace

bool deliver(const std::string& appName, const std::string& title, const std::string& body) {
  sd_bus* bus = nullptr;
  // Honours DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus.
  if (sd_bus_open_user(&bus) < 0) return false;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* call = nullptr;
  bool ok = false;
  // The chain stops at the first failure. Its fields must follow the order Notify defines:
  // replaces-id 0 asks for a new notification, the actions and hints are empty, and timeout -1
  // leaves the expiry to the server.
  if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                     "org.freedesktop.Notifications", "Notify") >= 0 &&
      sd_bus_message_append(call, "susss", appName.c_str(), uint32_t{0}, "", title.c_str(), body.c_str()) >= 0 &&
      sd_bus_message_append(call, "as", 0) >= 0 && sd_bus_message_open_container(call, 'a', "{sv}") >= 0 &&
      sd_bus_message_close_container(call) >= 0 && sd_bus_message_append(call, "i", int32_t{-1}) >= 0 &&
      sd_bus_call(bus, call, kCallTimeoutUsec, &error, &reply) >= 0) {
    uint32_t id = 0;
    ok = sd_bus_message_read(reply, "u", &id) >= 0;
  }
  // Reached on success and failure alike; the unref calls accept pointers that are still null.
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_flush_close_unref(bus);
  return ok;
}

}  // namespace DesktopNotifications
