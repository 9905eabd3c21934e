// One reading of the internal battery and one of the startup disk, with the
// disk's SMART status and, for an NVMe drive, its health log.
//
// Stateless; callable from any thread, but a disk reading runs the SMART
// tool for up to a minute, so callers keep it off the main thread. Every
// call reads afresh; a value that cannot be had is absent.
//
// On Linux the SMART status and the NVMe log come from the disk service
// (UDisks2) where it runs and offers them, else from `smartctl --json`
// (which needs the rights to open the drive), run by the user and, when the
// user may not open the drive, by the privileged helper for an approved app;
// the log is that of the drive behind the startup disk, never of another
// drive. A status that cannot be read is "Unknown", with the reason in
// `smartDetail`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The NVMe SMART / Health Information log page (02h).
struct NVMeLog {
  uint8_t criticalWarning = 0;
  int64_t spare = 0;           // available spare, percent
  int64_t spareThreshold = 0;  // percent
  int64_t percentUsed = 0;     // may exceed 100
  double bytesRead = 0;        // data units read x 512,000
  double bytesWritten = 0;
  uint64_t powerOnHours = 0;
  uint64_t unsafeShutdowns = 0;
  uint64_t mediaErrors = 0;
  bool operator==(const NVMeLog&) const = default;

  // From the raw 512-byte log page (little-endian; the low 8 bytes of each
  // 16-byte counter); absent when shorter than 512 bytes.
  static std::optional<NVMeLog> parse(const std::vector<uint8_t>& bytes);

  // From the "nvme_smart_health_information_log" object of smartctl's JSON;
  // absent when the object is missing or not an object.
  static std::optional<NVMeLog> fromSmartctl(const nlohmann::json& report);
};

struct BatteryDetails {
  int64_t percent = 0;
  bool charging = false;
  bool plugged = false;
  std::optional<int64_t> cycles;
  std::optional<double> health;           // full-charge / design capacity, 0-1
  std::optional<int64_t> fullCapacity;    // mAh
  std::optional<int64_t> designCapacity;  // mAh
  std::optional<double> temperature;      // °C
  std::optional<std::string> condition;   // as the system reports it ("Good", ...)
  std::optional<int64_t> chargerWatts;    // rating of the connected adapter
  bool operator==(const BatteryDetails&) const = default;
};

struct DiskHealth {
  std::string name;   // the drive's model, else its volume's label, else its device ("/dev/vda")
  int64_t size = 0;   // the drive's bytes, 0 when unknown
  std::string smart;  // "Verified", "Failing" or "Unknown"
  bool solidState = false;
  std::optional<NVMeLog> wear;
  std::string smartDetail;  // why `smart` is "Unknown"; empty when it was read
  // The bytes of the volume "/" lies on where it is less than the whole
  // drive (a partition, a mapped device); 0 where it fills the drive.
  int64_t volumeSize = 0;
  bool operator==(const DiskHealth&) const = default;

  // Whether the reading shows a problem: a SMART status holding "fail" in
  // any case, or a wear log with a critical warning, a media error, or spare
  // below a non-zero threshold. The one rule behind the Health page, the
  // widget and the agent's alarm.
  bool failing() const;
};

namespace HealthProbe {

inline constexpr const char* smartctlPath = "/usr/sbin/smartctl";

// Absent when the machine has no internal battery. `root` holds /sys.
std::optional<BatteryDetails> battery(const std::string& root = "/");

// smartctl's JSON report of the whole disk `kernelName` ("nvme0n1") read as
// root; std::nullopt when no report came.
using PrivilegedReading = std::function<std::optional<std::string>(const std::string& kernelName)>;

// The approved helper's reading (Admin::smart); none while no administrator
// approved the helper.
PrivilegedReading helperReading();

// Absent when "/" does not lie on a block device. `root` holds /proc and
// /sys; `diskService` is the address of the bus of the disk service (the
// system bus when empty); `smartctl` is the tool run for what the service
// does not give (60 s time-out); `privileged` reads the report when the
// user may not open the drive (none: reading it needs an approval).
std::optional<DiskHealth> disk(const std::string& root = "/", const std::string& smartctl = smartctlPath,
                               const std::string& diskService = "", const PrivilegedReading& privileged = nullptr);

// The SMART status text of a smartctl JSON report: "Verified" when it
// passed, "Failing" when it did not, "Unknown" without a verdict.
std::string smartStatus(const nlohmann::json& report);

}  // namespace HealthProbe
