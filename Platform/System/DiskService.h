// The disk service (UDisks2 on the system bus): the SMART verdict of ATA
// drives and the health log of NVMe controllers, readable without root.
//
// Stand-in for the disk tool's "SMARTStatus" and the NVMe SMART plug-in of
// the I/O registry. Differences: the service reads SMART on its own schedule
// (a fresh machine may not have a reading yet); NVMe health is offered only
// by versions of the service that have the NVMe interface (2.10 and later);
// the counters of the NVMe log come already converted to bytes. Each call
// opens its own connection: callable from any thread; it blocks while the
// service answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace DiskService {

// The SMART / Health Information log of an NVMe controller, as the service gives it.
struct NVMeHealth {
  uint8_t criticalWarning = 0;  // the warning bits
  int64_t spare = 0;            // percent
  int64_t spareThreshold = 0;   // percent
  int64_t percentUsed = 0;
  uint64_t bytesRead = 0;
  uint64_t bytesWritten = 0;
  uint64_t powerOnHours = 0;
  uint64_t unsafeShutdowns = 0;
  uint64_t mediaErrors = 0;
  bool operator==(const NVMeHealth&) const = default;
};

struct Smart {
  enum class State {
    unreachable,   // no system bus, or no disk service on it
    unknownDrive,  // the service does not know the disk, or it has no drive
    unsupported,   // the drive reports no SMART (a virtual or USB disk)
    disabled,      // SMART is turned off on the drive
    notRead,       // the service has not read it yet
    read,
  };
  State state = State::unreachable;
  bool failing = false;            // set only when read
  std::optional<NVMeHealth> nvme;  // an NVMe controller's log, when the service offers it
};

// The SMART reading of the drive behind the block device `kernelName`
// ("nvme0n1", "sda"). `busAddress` empty means the system bus.
Smart smart(const std::string& kernelName, const std::string& busAddress = "");

// The service's object path of a block device: every byte other than a
// letter or digit is written as "_" and two hex digits.
std::string blockObjectPath(const std::string& kernelName);

}  // namespace DiskService
