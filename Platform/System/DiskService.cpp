/*
 * Asks UDisks2 over the system bus about the drive behind a block device and condenses the answers
 * into one Smart value. smart() finds the block device's drive object, tries its ATA interface
 * and, when SmartSupported cannot be read there, turns to the NVMe one. The first step that fails
 * or answers no settles the state and returns, so the verdict and the NVMe log are filled in only
 * after the checks before them have passed.
 */
#include "Platform/System/DiskService.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "Platform/Services/SystemBus.h"

namespace DiskService {
namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kAta = "org.freedesktop.UDisks2.Drive.Ata";
constexpr const char* kNVMe = "org.freedesktop.UDisks2.NVMe.Controller";

// The warning names of the NVMe interface, in the order of their bits.
constexpr const char* kWarnings[] = {"spare", "temperature", "degraded", "readonly", "volatile_mem", "pmr_readonly"};

// Owns the error and the reply of one bus call and releases both at the end of its scope. Strings
// read from the reply point into it, so the Call must outlive them; a copy would release the same
// reply twice.
struct Call {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int result = 0;
  ~Call() {
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
  }
  // sd-bus reports failure as a negative errno; zero and positive results are successes.
  bool ok() const { return result >= 0; }
};

// Reads a property of a trivial type into `out`; the call's outcome stays in `call`.
template <typename T>
bool property(sd_bus* bus, const std::string& path, const char* interface, const char* name, char type, T* out,
              Call& call) {
  // sd-bus writes as many bytes as the type letter says, so `out` must match it: 'b' needs an int,
  // not a bool, and 't' a uint64_t. That is why the callers keep their flags as ints.
  call.result = sd_bus_get_property_trivial(bus, kService, path.c_str(), interface, name, &call.error, type, out);
  return call.ok();
}

std::optional<NVMeHealth> nvmeLog(sd_bus* bus, const std::string& drive, uint8_t warnings, uint64_t hours) {
  Call call;
  // The method takes one argument, a dictionary of options; the 0 is its number of entries.
  call.result = sd_bus_call_method(bus, kService, drive.c_str(), kNVMe, "SmartGetAttributes", &call.error, &call.reply,
                                   "a{sv}", 0);
  if (!call.ok() || sd_bus_message_enter_container(call.reply, 'a', "{sv}") < 0) return std::nullopt;
  NVMeHealth h;
  h.criticalWarning = warnings;
  h.powerOnHours = hours;
  // Entering gives 0 at the end of the array. Each pass has to consume the key and the whole
  // variant, since a container with unread contents cannot be left.
  while (sd_bus_message_enter_container(call.reply, 'e', "sv") > 0) {
    const char* key = nullptr;
    const char* contents = nullptr;
    // Peeking gives the variant's signature without consuming it, so the matching read can be
    // chosen below.
    if (sd_bus_message_read(call.reply, "s", &key) < 0 || sd_bus_message_peek_type(call.reply, nullptr, &contents) < 0)
      return std::nullopt;
    std::string_view k(key), type(contents ? contents : "");
    uint8_t byte = 0;
    uint64_t count = 0;
    // A key that is not listed is still consumed by the read, which keeps the position right for
    // the next entry.
    if (type == "y" && sd_bus_message_read(call.reply, "v", "y", &byte) >= 0) {
      if (k == "avail_spare")
        h.spare = byte;
      else if (k == "spare_thresh")
        h.spareThreshold = byte;
      else if (k == "percent_used")
        h.percentUsed = byte;
    } else if (type == "t" && sd_bus_message_read(call.reply, "v", "t", &count) >= 0) {
      if (k == "total_data_read")
        h.bytesRead = count;
      else if (k == "total_data_written")
        h.bytesWritten = count;
      else if (k == "unsafe_shutdowns")
        h.unsafeShutdowns = count;
      else if (k == "media_errors")
        h.mediaErrors = count;
    } else if (sd_bus_message_skip(call.reply, "v") < 0) {
      return std::nullopt;
    }
    if (sd_bus_message_exit_container(call.reply) < 0) return std::nullopt;
  }
  return h;
}

// The NVMe interface's critical warnings as bits; absent when it cannot be read.
std::optional<uint8_t> warningBits(sd_bus* bus, const std::string& drive) {
  // The caller owns this list: each string and then the array itself must be freed.
  char** names = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_get_property_strv(bus, kService, drive.c_str(), kNVMe, "SmartCriticalWarning", &error, &names);
  sd_bus_error_free(&error);
  if (r < 0) return std::nullopt;
  uint8_t bits = 0;
  for (char** n = names; n && *n; ++n) {
    bool known = false;
    for (size_t i = 0; i < std::size(kWarnings); ++i)
      if (std::strcmp(*n, kWarnings[i]) == 0) {
        // The position in the list is the bit: "temperature" (1) and "readonly" (3) together give
        // 0x02 | 0x08 = 0x0a.
        bits |= static_cast<uint8_t>(1u << i);
        known = true;
      }
    // A warning newer than this list still counts as one.
    if (!known) bits |= 0x80;
    free(*n);
  }
  free(names);
  return bits;
}

}  // namespace

// "nvme0n1" is appended as it is, "dm-0" becomes "dm_2d0". An underscore is escaped too, as "_5f",
// so two names cannot end in the same path.
std::string blockObjectPath(const std::string& kernelName) {
  std::string path = "/org/freedesktop/UDisks2/block_devices/";
  // Unsigned, because a negative char would be printed by %x with leading f digits and overrun the
  // two expected.
  for (unsigned char c : kernelName) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      path += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "_%02x", c);
      path += hex;
    }
  }
  return path;
}

Smart smart(const std::string& kernelName, const std::string& busAddress) {
  Smart out;
  SystemBus bus(busAddress);
  if (!bus) return out;

  Call block;
  block.result = sd_bus_get_property(bus.get(), kService, blockObjectPath(kernelName).c_str(),
                                     "org.freedesktop.UDisks2.Block", "Drive", &block.error, &block.reply, "o");
  const char* drivePath = nullptr;
  if (!block.ok()) {
    // The state is still unreachable here and stays so when the service itself is missing; any
    // other error means the service did not accept this block device.
    if (!SystemBus::serviceMissing(block.error, block.result)) out.state = Smart::State::unknownDrive;
    return out;
  }
  // UDisks2 gives the path "/" for a block device that has no drive.
  if (sd_bus_message_read(block.reply, "o", &drivePath) < 0 || !drivePath || std::strcmp(drivePath, "/") == 0) {
    out.state = Smart::State::unknownDrive;
    return out;
  }
  const std::string drive = drivePath;

  // An ATA drive.
  int supported = 0, enabled = 0, failing = 0;
  uint64_t updated = 0;
  Call ata;
  // A failed read is taken to mean that the drive has no ATA interface, and control goes on to
  // NVMe. Once it succeeds, this block returns whatever the later reads say.
  if (property(bus.get(), drive, kAta, "SmartSupported", 'b', &supported, ata)) {
    // One Call serves several reads: each is tried only after the one before succeeded, so the
    // error passed in is still unset.
    Call c;
    if (!supported)
      out.state = Smart::State::unsupported;
    else if (!property(bus.get(), drive, kAta, "SmartEnabled", 'b', &enabled, c) || !enabled)
      out.state = Smart::State::disabled;
    else if (!property(bus.get(), drive, kAta, "SmartUpdated", 't', &updated, c) || updated == 0)
      out.state = Smart::State::notRead;
    else if (property(bus.get(), drive, kAta, "SmartFailing", 'b', &failing, c)) {
      out.state = Smart::State::read;
      out.failing = failing != 0;
    } else {
      out.state = Smart::State::notRead;
    }
    return out;
  }

  // An NVMe controller, where the service has that interface.
  Call nvme;
  if (!property(bus.get(), drive, kNVMe, "SmartUpdated", 't', &updated, nvme)) {
    out.state = Smart::State::unsupported;
    return out;
  }
  // A time of 0 means no reading so far, and the warnings are then not asked for; a failed read of
  // them ends in notRead as well.
  auto warnings = updated == 0 ? std::nullopt : warningBits(bus.get(), drive);
  if (!warnings) {
    out.state = Smart::State::notRead;
    return out;
  }
  out.state = Smart::State::read;
  // The drive's own verdict is its critical warnings, as the SMART tool reads them.
  out.failing = *warnings != 0;
  uint64_t hours = 0;
  Call c;
  // The outcome is not checked: without the property the hours stay 0 and the rest of the log is
  // still given.
  property(bus.get(), drive, kNVMe, "SmartPowerOnHours", 't', &hours, c);
  // The log may be absent although the state is read; the verdict does not depend on it.
  out.nvme = nvmeLog(bus.get(), drive, *warnings, hours);
  return out;
}

}  // namespace DiskService
