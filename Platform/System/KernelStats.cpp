/*
 * Turns kernel text below /proc and /sys into plain figures. The statistics readers build their
 * paths with under(), so a fixture folder works like the live system. Tables with several lines go
 * through readSmall() and are split line by line; single values go through readLine() or
 * readInt(). A line or device that does not parse is passed over and the rest still counts. Tick
 * and byte counters are handed out as running totals, so a rate needs two calls and the difference
 * between them.
 */
#include "Platform/System/KernelStats.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "Platform/Files/Files.h"

namespace KernelStats {
namespace {

// Whole content of a small file (/proc and /sys files are generated on read).
std::optional<std::string> readSmall(const std::string& path, size_t cap = 1 << 20) {
  // Reads to the end instead of asking for the size first, because /proc files report a size of 0.
  // Absent means only that the file could not be opened.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // A signal can interrupt the read before any byte arrives, so it is tried again. Any other
    // error ends the loop and keeps what was gathered, possibly an empty text.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    // Tested after the append, so the text can pass the cap by less than one buffer. With full
    // reads a cap of 65536 is met after four rounds.
    if (out.size() >= cap) break;
  }
  close(fd);
  return out;
}

// A folder that cannot be opened gives an empty list, so the callers' loops simply do nothing. The
// order is by bytes, not by number: "cpu10" comes before "cpu2".
std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Leading blanks are removed because from_chars accepts none. Text after the digits is ignored, so
// "  16384 kB" gives 16384; no digits, or a value too large for T, gives an absent result.
template <typename T>
std::optional<T> number(std::string_view s) {
  T v{};
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p == s.data()) return std::nullopt;
  return v;
}

// A missing file and a line that does not begin with a number both come back absent, so callers
// need one test for the two.
std::optional<int64_t> readInt(const std::string& path) {
  auto line = readLine(path);
  if (!line) return std::nullopt;
  return number<int64_t>(*line);
}

// Numeric index after a prefix: "cpu12" -> 12.
std::optional<int> indexAfter(const std::string& s, const std::string& prefix) {
  // Nine digits at most: atoi would overflow past int.
  if (s.rfind(prefix, 0) != 0 || s.size() == prefix.size() || s.size() - prefix.size() > 9) return std::nullopt;
  // Digits must fill the whole rest of the name. That keeps "cpufreq" out of the processors and
  // connectors such as "card0-DP-1" out of the cards.
  for (size_t i = prefix.size(); i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  return std::atoi(s.c_str() + prefix.size());
}

}  // namespace

// `path` must begin with a slash. A root of "/fix" or "/fix/" with "/proc/stat" gives
// "/fix/proc/stat" either way, and an empty root means the live system.
std::string under(const std::string& root, const std::string& path) {
  if (root.empty() || root == "/") return path;
  if (root.back() == '/') return root + path.substr(1);
  return root + path;
}

std::optional<std::string> readLine(const std::string& path) {
  auto s = readSmall(path, 65536);
  if (!s) return std::nullopt;
  std::string line = s->substr(0, s->find('\n'));
  size_t a = line.find_first_not_of(" \t\r");
  size_t b = line.find_last_not_of(" \t\r");
  // A blank first line is present but empty, unlike a missing file. The early return is needed
  // because substr() throws when it starts at npos.
  if (a == std::string::npos) return std::string();
  return line.substr(a, b - a + 1);
}

std::vector<CoreTicks> coreTicks(const std::string& root) {
  std::vector<CoreTicks> out;
  auto text = readSmall(under(root, "/proc/stat"));
  if (!text) return out;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    // The fourth character tells the lines apart: the total over all processors has a blank there
    // ("cpu  ") and is skipped, while "cpu0" has a digit.
    if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream f(line);
    std::string name;
    uint64_t v[8] = {};
    f >> name;
    int got = 0;
    while (got < 8 && f >> v[got]) ++got;
    // The first four columns are required, since idle is the fourth. Later ones that a kernel does
    // not print stay 0 and add nothing to the sums.
    if (got < 4) continue;
    // user nice system idle iowait irq softirq steal; guest time is inside user already.
    uint64_t busy = v[0] + v[1] + v[2] + v[5] + v[6] + v[7];
    uint64_t idle = v[3] + v[4];
    // The casts keep the low 32 bits: 4294967301 busy ticks come out as 5. Unsigned 32-bit
    // subtraction of two readings still gives the right difference across one wrap.
    out.push_back({static_cast<uint32_t>(busy), static_cast<uint32_t>(idle)});
  }
  return out;
}

MemoryFigures memory(const std::string& root) {
  MemoryFigures m;
  auto text = readSmall(under(root, "/proc/meminfo"));
  if (!text) return m;
  std::istringstream in(*text);
  std::string line;
  // Figures that only feed a derived value wait here until the loop is over, so the order of the
  // lines does not matter.
  int64_t swapTotal = 0, swapFree = 0, memFree = 0;
  bool haveAvailable = false;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    // The unit after the number is ignored and kB is assumed: "MemTotal:  16384 kB" gives 16384,
    // then 16777216 bytes.
    auto kb = number<int64_t>(std::string_view(line).substr(colon + 1));
    if (!kb) continue;
    int64_t bytes = 0;
    // A figure past what int64_t holds in bytes is read as the most it holds.
    if (__builtin_mul_overflow(*kb, int64_t{1024}, &bytes)) bytes = *kb < 0 ? INT64_MIN : INT64_MAX;
    if (key == "MemTotal") {
      m.total = bytes;
      m.valid = true;
    } else if (key == "MemAvailable") {
      m.available = bytes;
      haveAvailable = true;
    } else if (key == "MemFree")
      memFree = bytes;
    else if (key == "Zswap")
      m.compressed = bytes;
    else if (key == "SwapTotal")
      swapTotal = bytes;
    else if (key == "SwapFree")
      swapFree = bytes;
  }
  if (!haveAvailable) m.available = memFree;  // kernels before 3.14
  // Clamped at 0, as a text with SwapFree but no SwapTotal would otherwise give a negative use.
  m.swapUsed = std::max<int64_t>(0, swapTotal - swapFree);
  return m;
}

std::optional<int> memoryPressureLevel(const std::string& root) {
  auto text = readSmall(under(root, "/proc/pressure/memory"));
  if (!text) return std::nullopt;
  double some = 0, full = 0;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find("avg10=");
    if (at == std::string::npos) continue;
    // from_chars, not strtod: the kernel writes a decimal point whatever the process's locale.
    double v = 0;
    // Starts after the six characters of "avg10=". A number that does not parse leaves v at 0,
    // which counts as no pressure.
    std::from_chars(line.data() + at + 6, line.data() + line.size(), v);
    if (line.rfind("some", 0) == 0)
      some = v;
    else if (line.rfind("full", 0) == 0)
      full = v;
  }
  // The graver level is tested first, since both limits can be passed at once. The comparisons are
  // strict: "some" at 12.50 with "full" at 5.00 gives 2, and "full" at 5.01 gives 4.
  if (full > 5) return 4;
  if (some > 10) return 2;
  return 1;
}

std::map<std::string, std::pair<uint64_t, uint64_t>> network(const std::string& root) {
  static const char* kSkipped[] = {"utun", "ipsec", "ppp", "gif",    "stf", "bridge", "tun",    "tap",
                                   "wg",   "sit",   "gre", "ip6tnl", "br-", "virbr",  "docker", "veth"};
  std::map<std::string, std::pair<uint64_t, uint64_t>> out;
  auto text = readSmall(under(root, "/proc/net/dev"));
  if (!text) return out;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;  // the two header lines
    std::string name = line.substr(0, colon);
    // The kernel pads names on the left to line them up, and the name must be bare to match the
    // prefixes and to form the /sys path.
    name.erase(0, name.find_first_not_of(' '));
    if (name.empty()) continue;
    bool skipped = false;
    for (const char* p : kSkipped) skipped = skipped || name.rfind(p, 0) == 0;
    if (skipped) continue;
    auto flagsText = readLine(under(root, "/sys/class/net/" + name + "/flags"));
    // An interface whose flags cannot be read, for instance because it went away after the table
    // was read, is left out.
    if (!flagsText) continue;
    // Base 16 accepts the "0x" in front. 0x1003 has the up bit and not the loopback bit, so it
    // passes; 0x9 has both and is dropped.
    unsigned long flags = std::strtoul(flagsText->c_str(), nullptr, 16);
    constexpr unsigned long kUp = 0x1, kLoopback = 0x8;
    if (!(flags & kUp) || (flags & kLoopback)) continue;
    std::istringstream f(line.substr(colon + 1));
    // Eight receive columns come before the transmit ones, so the ninth number, v[8], is the bytes
    // sent.
    uint64_t v[9] = {};
    int got = 0;
    while (got < 9 && f >> v[got]) ++got;
    if (got < 9) continue;
    out[name] = {v[0], v[8]};  // receive bytes, transmit bytes
  }
  return out;
}

std::map<std::string, std::pair<uint64_t, uint64_t>> diskIO(const std::string& root) {
  std::map<std::string, std::pair<uint64_t, uint64_t>> out;
  auto text = readSmall(under(root, "/proc/diskstats"));
  if (!text) return out;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    // The device numbers are read only to get past them to the name. Of the counters that follow,
    // the third is sectors read and the seventh sectors written; 2048 sectors give 1048576 bytes.
    std::string major, minor, name;
    uint64_t v[7] = {};
    if (!(f >> major >> minor >> name)) continue;
    int got = 0;
    while (got < 7 && f >> v[got]) ++got;
    if (got < 7) continue;
    // Partitions have no entry of their own in /sys/block; virtual devices have no "device".
    if (!Files::exists(under(root, "/sys/block/" + name + "/device"))) continue;
    out[name] = {v[2] * 512, v[6] * 512};  // sectors read, sectors written (always 512 bytes)
  }
  return out;
}

std::optional<double> gpuLoad(const std::string& root) {
  // Stays absent until a card reports a figure, so "no driver tells" differs from an idle card's
  // 0. A reading of 87 becomes 0.87.
  std::optional<double> best;
  for (const auto& card : listDir(under(root, "/sys/class/drm"))) {
    if (!indexAfter(card, "card")) continue;
    auto busy = readInt(under(root, "/sys/class/drm/" + card + "/device/gpu_busy_percent"));
    if (!busy) continue;
    double v = static_cast<double>(*busy) / 100.0;
    if (!best || v > *best) best = v;
  }
  return best;
}

// "0-3,8" gives 0, 1, 2, 3 and 8; a piece without a dash is a range of one. Empty pieces are
// skipped.
std::set<int> parseCpuList(const std::string& text) {
  std::set<int> out;
  std::stringstream in(text);
  std::string piece;
  while (std::getline(in, piece, ',')) {
    piece.erase(0, piece.find_first_not_of(" \t\n"));
    piece.erase(piece.find_last_not_of(" \t\n") + 1);
    if (piece.empty()) continue;
    size_t dash = piece.find('-');
    auto a = number<int>(piece.substr(0, dash));
    auto b = dash == std::string::npos ? a : number<int>(piece.substr(dash + 1));
    // One bad piece discards the whole list, not just itself. The width limit bounds the loop
    // below. The first number cannot be negative, as a leading dash is taken for the separator, so
    // the subtraction stays within int.
    if (!a || !b || *b < *a || *b - *a > 65536) return {};
    for (int i = *a; i <= *b; ++i) out.insert(i);
  }
  return out;
}

std::set<int> efficiencyCores(const std::string& root) {
  // Hybrid x86: the kernel lists the small cores under their own PMU.
  if (auto atom = readLine(under(root, "/sys/devices/cpu_atom/cpus"))) return parseCpuList(*atom);
  // Heterogeneous ARM: cores of less than the largest capacity are the efficient ones.
  std::map<int, int64_t> capacity;
  // Processors without a cpu_capacity file add nothing to the map. With none at all, as on
  // machines of equal cores that do not report it, the result is empty.
  for (const auto& name : listDir(under(root, "/sys/devices/system/cpu"))) {
    auto idx = indexAfter(name, "cpu");
    if (!idx) continue;
    if (auto c = readInt(under(root, "/sys/devices/system/cpu/" + name + "/cpu_capacity"))) capacity[*idx] = *c;
  }
  std::set<int> out;
  if (capacity.empty()) return out;
  int64_t top = 0;
  // The top must be known before any core is judged, hence two passes. Capacities of 446, 446 and
  // 1024 give the first two cores; equal capacities give an empty set.
  for (const auto& [i, c] : capacity) top = std::max(top, c);
  for (const auto& [i, c] : capacity)
    if (c < top) out.insert(i);
  return out;
}

Thermal thermalState(const std::string& root) {
  Thermal worst = Thermal::nominal;
  for (const auto& zone : listDir(under(root, "/sys/class/thermal"))) {
    if (!indexAfter(zone, "thermal_zone")) continue;
    std::string dir = under(root, "/sys/class/thermal/" + zone);
    auto temp = readInt(dir + "/temp");
    if (!temp) continue;
    std::optional<int64_t> critical, throttle;
    // Trip points are numbered without gaps, so the first missing type ends the search; 32 bounds
    // it in any case.
    for (int i = 0; i < 32; ++i) {
      auto type = readLine(dir + "/trip_point_" + std::to_string(i) + "_type");
      if (!type) break;
      auto t = readInt(dir + "/trip_point_" + std::to_string(i) + "_temp");
      // A trip at 0 or below is passed over: any ordinary temperature would be above it and raise
      // the zone's state.
      if (!t || *t <= 0) continue;
      if (*type == "critical")
        critical = critical ? std::min(*critical, *t) : *t;
      else if (*type == "hot" || *type == "passive")
        throttle = throttle ? std::min(*throttle, *t) : *t;
    }
    Thermal state = Thermal::nominal;
    // The lowest trip anchors the "fair" band. A zone with only a critical trip uses that one, and
    // with both kinds the smaller counts.
    std::optional<int64_t> lowest = throttle ? throttle : critical;
    if (critical && lowest && critical < lowest) lowest = critical;
    // Tested from the worst down, as a temperature past the critical trip usually passes the
    // others too. With passive at 95000 and critical at 105000, 96000 is serious, 86000 is fair
    // and 80000 is nominal.
    if (critical && *temp >= *critical)
      state = Thermal::critical;
    else if (throttle && *temp >= *throttle)
      state = Thermal::serious;
    else if (lowest && *temp >= *lowest - 10000)
      state = Thermal::fair;  // millidegrees
    // Relies on the enumerators rising with severity.
    worst = std::max(worst, state);
  }
  return worst;
}

bool thermalReadable(const std::string& root) {
  for (const auto& zone : listDir(under(root, "/sys/class/thermal")))
    if (indexAfter(zone, "thermal_zone") && readInt(under(root, "/sys/class/thermal/" + zone + "/temp"))) return true;
  return false;
}

std::optional<int64_t> bootTime(const std::string& root) {
  auto text = readSmall(under(root, "/proc/stat"));
  if (!text) return std::nullopt;
  // The line feed in the pattern ties it to the start of a line; the number begins seven
  // characters on.
  size_t at = text->find("\nbtime ");
  if (at == std::string::npos) return std::nullopt;
  return number<int64_t>(std::string_view(*text).substr(at + 7));
}

bool lowPowerProfile(const std::string& root) {
  auto p = readLine(under(root, "/sys/firmware/acpi/platform_profile"));
  return p && *p == "low-power";
}

}  // namespace KernelStats
