// Test helpers: the system services the health, sleep and security readings
// ask, served on a private bus (tests/TestBus.h): the disk service (UDisks2),
// the login manager's inhibitor list and firewalld's state.
#pragma once

#include <systemd/sd-bus.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "Platform/System/DiskService.h"
#include "tests/TestBus.h"

namespace testenv {

// One drive as the disk service shows it, behind the block device `block`.
struct FakeDrive {
  // The kind decides which interface add() serves for the drive, and so which fields a client can
  // reach. A plain drive has a block device and a drive path but no SMART interface at all.
  enum class Kind { ata, nvme, plain };
  std::string block = "sda";
  Kind kind = Kind::ata;
  // ATA
  bool supported = true, enabled = true, failing = false;
  // Served for both ATA and NVMe drives, unlike the three flags above, which only the ATA table
  // offers.
  uint64_t updated = 1761808360;  // when the service last read SMART; 0 = never
  // NVMe
  std::vector<std::string> warnings;
  uint64_t powerOnHours = 0;
  std::map<std::string, uint8_t> byteAttributes;    // avail_spare, spare_thresh, percent_used
  std::map<std::string, uint64_t> countAttributes;  // total_data_read, media_errors, ...
  bool attributesFail = false;                      // "SMART data not collected"
};

// The disk service: block devices with their drives.
class FakeUDisks {
 public:
  // The drives are moved in before service_ is built, as members are initialised in the order they
  // are declared; add() then registers pointers into them.
  FakeUDisks(const std::string& address, std::vector<FakeDrive> drives)
      : drives_(std::move(drives)),
        service_(address, "org.freedesktop.UDisks2", [this](sd_bus* bus) { return add(bus); }) {}
  bool ready() { return service_.ready(); }

 private:
  // The one place where a drive's index becomes its object path. getDrive answers with it and
  // add() registers the SMART interface under it, so a client that follows a block device's Drive
  // property lands on the right drive: index 1 gives ".../drives/Drive_1".
  static std::string drivePath(size_t i) { return "/org/freedesktop/UDisks2/drives/Drive_" + std::to_string(i); }

  static int getDrive(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                      sd_bus_error*) {
    // The block object carries a pair from links_ rather than the drive itself, because the answer
    // needs the drive's index.
    auto* self = static_cast<std::pair<FakeUDisks*, size_t>*>(data);
    return sd_bus_message_append(reply, "o", drivePath(self->second).c_str());
  }
  // One getter for both SMART tables, told apart by the property's name. The tables use offset 0,
  // so data is exactly the FakeDrive pointer given at registration. A property added to a table
  // needs a branch here too, else reading it ends in -EINVAL.
  static int getSmart(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* data,
                      sd_bus_error*) {
    const auto& d = *static_cast<FakeDrive*>(data);
    std::string p = property;
    // sd-bus reads a "b" from the argument list as an int, hence the casts of the bools.
    if (p == "SmartSupported") return sd_bus_message_append(reply, "b", int(d.supported));
    if (p == "SmartEnabled") return sd_bus_message_append(reply, "b", int(d.enabled));
    if (p == "SmartFailing") return sd_bus_message_append(reply, "b", int(d.failing));
    if (p == "SmartUpdated") return sd_bus_message_append(reply, "t", d.updated);
    if (p == "SmartPowerOnHours") return sd_bus_message_append(reply, "t", d.powerOnHours);
    if (p == "SmartCriticalWarning") {
      // r carries the first error through the loop: once an append fails, the rest are skipped and
      // that error is returned. No warnings gives an empty array, not an error.
      int r = sd_bus_message_open_container(reply, 'a', "s");
      for (const auto& w : d.warnings)
        if (r >= 0) r = sd_bus_message_append(reply, "s", w.c_str());
      return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    return -EINVAL;
  }
  static int attributes(sd_bus_message* m, void* data, sd_bus_error* error) {
    const auto& d = *static_cast<FakeDrive*>(data);
    // Setting the error also returns a negative code, which makes sd-bus send an error reply in
    // place of a result.
    if (d.attributesFail)
      return sd_bus_error_set(error, "org.freedesktop.UDisks2.Error.Failed", "SMART data not collected");
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{sv}");
    // Each entry is a name and a variant, with the variant's own type given before its value. An
    // avail_spare of 100 goes out as a byte, "y", while the counts below go out as 64-bit "t"; a
    // reader must ask for the matching type.
    for (const auto& [k, v] : d.byteAttributes)
      if (r >= 0) r = sd_bus_message_append(reply, "{sv}", k.c_str(), "y", v);
    for (const auto& [k, v] : d.countAttributes)
      if (r >= 0) r = sd_bus_message_append(reply, "{sv}", k.c_str(), "t", v);
    // A value of another type, as the real service also sends.
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "warning_temp_time", "u", uint32_t{0});
    if (r >= 0) r = sd_bus_message_close_container(reply);
    // With no bus given, the reply goes out on the connection it was made for. The reference is
    // dropped afterwards whether or not sending worked, and unref accepts null if the reply was
    // never made.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
  }

  bool add(sd_bus* bus) {
    // The tables are static because sd-bus keeps a pointer to them rather than a copy.
    static const sd_bus_vtable block[] = {SD_BUS_VTABLE_START(0),
                                          SD_BUS_PROPERTY("Drive", "o", getDrive, 0, SD_BUS_VTABLE_PROPERTY_CONST),
                                          SD_BUS_VTABLE_END};
    static const sd_bus_vtable ata[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("SmartSupported", "b", getSmart, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("SmartEnabled", "b", getSmart, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("SmartUpdated", "t", getSmart, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("SmartFailing", "b", getSmart, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_VTABLE_END};
    static const sd_bus_vtable nvme[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("SmartUpdated", "t", getSmart, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("SmartCriticalWarning", "as", getSmart, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("SmartPowerOnHours", "t", getSmart, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("SmartGetAttributes", "a{sv}", "a{sv}", attributes, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    // sd-bus holds on to the addresses of these pairs, so the vector must not reallocate while it
    // fills. With three drives, room for three is taken first and the first pair stays where it
    // was registered.
    links_.reserve(drives_.size());
    for (size_t i = 0; i < drives_.size(); ++i) {
      links_.emplace_back(this, i);
      FakeDrive& d = drives_[i];
      if (sd_bus_add_object_vtable(bus, nullptr, DiskService::blockObjectPath(d.block).c_str(),
                                   "org.freedesktop.UDisks2.Block", block, &links_.back()) < 0)
        return false;
      // A plain drive gets no table, and the check on table below then skips registration, so the
      // NVMe name chosen for interface goes unused.
      const sd_bus_vtable* table = d.kind == FakeDrive::Kind::ata    ? ata
                                   : d.kind == FakeDrive::Kind::nvme ? nvme
                                                                     : nullptr;
      const char* interface = d.kind == FakeDrive::Kind::ata ? "org.freedesktop.UDisks2.Drive.Ata"
                                                             : "org.freedesktop.UDisks2.NVMe.Controller";
      if (table && sd_bus_add_object_vtable(bus, nullptr, drivePath(i).c_str(), interface, table, &d) < 0) return false;
    }
    return true;
  }

  std::vector<FakeDrive> drives_;
  // What the block objects point to: this object and the drive's index, in the order of drives_.
  std::vector<std::pair<FakeUDisks*, size_t>> links_;
  BusService service_;  // last: it serves the members above
};

// The login manager, as far as its inhibitor list goes.
struct FakeInhibitor {
  std::string what, who, why, mode;
  uint32_t uid = 0, pid = 0;
};

class FakeLogind {
 public:
  FakeLogind(const std::string& address, std::vector<FakeInhibitor> inhibitors)
      : inhibitors_(std::move(inhibitors)),
        service_(address, "org.freedesktop.login1", [this](sd_bus* bus) { return add(bus); }) {}
  bool ready() { return service_.ready(); }

 private:
  // Answers ListInhibitors with the entries in the order given to the constructor. The fields must
  // follow the signature: four strings, then uid and pid as 32-bit numbers. An empty list is a
  // valid reply with an empty array.
  static int list(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<FakeLogind*>(data);
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ssssuu)");
    for (const auto& i : self->inhibitors_)
      if (r >= 0)
        r = sd_bus_message_append(reply, "(ssssuu)", i.what.c_str(), i.who.c_str(), i.why.c_str(), i.mode.c_str(),
                                  i.uid, i.pid);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
  }
  bool add(sd_bus* bus) {
    static const sd_bus_vtable manager[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("ListInhibitors", "", "a(ssssuu)", list, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    // this is handed over as the data that list() casts back, so the object has to stay in place
    // while it is served.
    return sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", manager,
                                    this) >= 0;
  }

  // Declared before service_ so that it is filled before the service is built and outlives it on
  // destruction.
  std::vector<FakeInhibitor> inhibitors_;
  BusService service_;
};

// firewalld, as far as its "state" goes.
class FakeFirewalld {
 public:
  FakeFirewalld(const std::string& address, std::string state)
      : state_(std::move(state)),
        service_(address, "org.fedoraproject.FirewallD1", [this](sd_bus* bus) { return add(bus); }) {}
  bool ready() { return service_.ready(); }

 private:
  static int getState(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                      sd_bus_error*) {
    // The text is passed on as given, so a test can also serve a state that firewalld itself would
    // not report.
    return sd_bus_message_append(reply, "s", static_cast<FakeFirewalld*>(data)->state_.c_str());
  }
  bool add(sd_bus* bus) {
    static const sd_bus_vtable main[] = {SD_BUS_VTABLE_START(0), SD_BUS_PROPERTY("state", "s", getState, 0, 0),
                                         SD_BUS_VTABLE_END};
    return sd_bus_add_object_vtable(bus, nullptr, "/org/fedoraproject/FirewallD1", "org.fedoraproject.FirewallD1", main,
                                    this) >= 0;
  }

  std::string state_;
  BusService service_;
};

}  // namespace testenv
