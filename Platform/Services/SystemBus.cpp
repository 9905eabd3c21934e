#include "Platform/Services/SystemBus.h"

#include <cerrno>

SystemBus::SystemBus(const std::string& address) {
  if (address.empty()) {
    if (sd_bus_open_system(&bus_) < 0) bus_ = nullptr;
    return;
  }
  if (sd_bus_new(&bus_) < 0) {
    bus_ = nullptr;
    return;
  }
  if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
    sd_bus_unref(bus_);
    bus_ = nullptr;
  }
}

SystemBus::~SystemBus() {
  if (bus_) sd_bus_flush_close_unref(bus_);
}

bool SystemBus::serviceMissing(const sd_bus_error& error, int result) {
  if (sd_bus_error_is_set(&error))
    return sd_bus_error_has_names(&error, SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER,
                                  SD_BUS_ERROR_NO_REPLY, SD_BUS_ERROR_TIMEOUT, SD_BUS_ERROR_DISCONNECTED,
                                  SD_BUS_ERROR_ACCESS_DENIED, SD_BUS_ERROR_NO_SERVER);
  // No error text: the connection itself broke.
  return result == -ECONNRESET || result == -ENOTCONN || result == -ETIMEDOUT || result == -EPIPE;
}
