// Kernel statistics of the running machine: processor tick counters, memory
// and swap, memory pressure, interface and disk byte counters, graphics load,
// hybrid-core topology, thermal state, boot time and the platform power profile.
//
// Stand-in for the host statistics, system controls and I/O registry that the
// system is written against; read from /proc and /sys below `root` ("/" on a
// live system, a fixture folder in tests). Where Linux gives the figures
// differently:
// - tick counters are 64-bit in /proc/stat and are handed out cut to 32 bits,
//   as the callers expect counters that wrap at 2^32;
// - memory pressure comes from the pressure-stall figures of
//   /proc/pressure/memory, mapped onto the three levels (see memoryPressureLevel);
// - disk keys are kernel device names of whole disks, not registry ids;
// - graphics load exists only where a driver reports gpu_busy_percent;
// - efficiency cores are the "cpu_atom" PMU's processors (hybrid x86) or the
//   processors of lower cpu_capacity (heterogeneous ARM);
// - the thermal state is derived from thermal zones and their trip points.
// Stateless; callable from any thread. A value that cannot be read is 0,
// empty or absent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace KernelStats {

struct CoreTicks {
  uint32_t busy = 0;  // user + nice + system + irq + softirq + steal, modulo 2^32
  uint32_t idle = 0;  // idle + iowait, modulo 2^32
};

// One entry per processor line ("cpuN") of /proc/stat, in processor order.
std::vector<CoreTicks> coreTicks(const std::string& root = "/");

struct MemoryFigures {
  int64_t total = 0;       // MemTotal
  int64_t available = 0;   // MemAvailable
  int64_t compressed = 0;  // Zswap (compressed pool size); 0 without zswap
  int64_t swapUsed = 0;    // SwapTotal - SwapFree
  bool valid = false;      // meminfo could be read
};

// Bytes, from /proc/meminfo.
MemoryFigures memory(const std::string& root = "/");

// The pressure level in the kernel's numbering: 1 normal, 2 warning, 4
// critical. Warning when tasks waited on memory more than 10% of the last ten
// seconds ("some avg10"), critical when all tasks stalled more than 5% of it
// ("full avg10"). Absent when /proc/pressure/memory is missing (no PSI).
std::optional<int> memoryPressureLevel(const std::string& root = "/");

// Interface name -> (bytes received, bytes sent) of the interfaces that are up,
// not loopback and not tunnels, bridges or virtual links (names beginning
// "utun", "ipsec", "ppp", "gif", "stf", "bridge", and on Linux "tun", "tap",
// "wg", "sit", "gre", "ip6tnl", "br-", "virbr", "docker", "veth").
std::map<std::string, std::pair<uint64_t, uint64_t>> network(const std::string& root = "/");

// Whole-disk device name -> (bytes read, bytes written), for block devices
// backed by hardware (those with a "device" link in /sys/block).
std::map<std::string, std::pair<uint64_t, uint64_t>> diskIO(const std::string& root = "/");

// The largest gpu_busy_percent of the DRM cards, as a fraction 0-1.
std::optional<double> gpuLoad(const std::string& root = "/");

// Logical processor numbers of the efficiency cores; empty on machines without them.
std::set<int> efficiencyCores(const std::string& root = "/");

enum class Thermal { nominal = 0, fair = 1, serious = 2, critical = 3 };

// The worst state over the thermal zones: critical at or above a zone's
// "critical" trip, serious at or above its "hot" or "passive" trip (the
// kernel throttles there), fair within 10 °C below the lowest of those trips,
// else nominal. Nominal without thermal zones.
Thermal thermalState(const std::string& root = "/");

// Whether a thermal zone gives a temperature, so thermalState() has read one.
// Hardware monitors (/sys/class/hwmon) alone do not grade the heat here.
bool thermalReadable(const std::string& root = "/");

// Boot time as seconds since 1970 ("btime" of /proc/stat).
std::optional<int64_t> bootTime(const std::string& root = "/");

// Whether the platform power profile is set to save power
// (/sys/firmware/acpi/platform_profile reads "low-power").
bool lowPowerProfile(const std::string& root = "/");

// Parses a processor list such as "0-3,8,10-11"; empty on malformed text.
std::set<int> parseCpuList(const std::string& text);

// `root` joined with an absolute path: ("/", "/proc/stat") -> "/proc/stat".
std::string under(const std::string& root, const std::string& path);

// The first line of a small file, trimmed; absent when it cannot be read.
std::optional<std::string> readLine(const std::string& path);

}  // namespace KernelStats
