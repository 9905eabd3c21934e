// libFuzzer target: the readers of the machine's figures that take numbers
// from outside: /proc/meminfo and /proc/stat, the processor folders' names
// (the index after "cpu"), the battery's files under /sys/class/power_supply
// (energy over voltage), the process lister's lines, and "widget.json". The
// input is each reader's text at once: the two /proc files hold all of it,
// its lines are the battery's files in a fixed order, and its lines that
// could be folder names name processor folders. Any bytes: no crash, no
// overflow (the sanitizer's), and what each reader answers stands in the text
// it read or reads back the same.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/System/KernelStats.h"
#include "VantoroKit/Health/HealthProbe.h"
#include "VantoroKit/Performance/Slowdown.h"
#include "VantoroShared/WidgetSnapshot.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzFiles.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool folderName(std::string_view s) {
  if (s.empty() || s.size() > 40) return false;
  for (char c : s)
    if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && c != '_') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string& root = fuzzfiles::folder();

  for (const Slowdown::Proc& p : Slowdown::parsePS(text)) check(text.find(p.path) != std::string::npos);

  if (auto s = WidgetSnapshot::fromJSON(text)) {
    const auto again = WidgetSnapshot::fromJSON(s->json());
    check(again && *again == *s);
  }

  fuzzfiles::write("proc/meminfo", data, size);
  fuzzfiles::write("proc/stat", data, size);
  (void)KernelStats::memory(root);
  (void)KernelStats::coreTicks(root);

  const std::vector<std::string_view> lines = linesOf(text);
  static const char* const kBatteryFiles[] = {"energy_full",
                                              "energy_full_design",
                                              "voltage_min_design",
                                              "charge_full",
                                              "charge_full_design",
                                              "cycle_count",
                                              "temp",
                                              "capacity",
                                              "energy_now",
                                              "charge_now",
                                              "status",
                                              "health"};
  fuzzfiles::write("sys/class/power_supply/BAT0/type", reinterpret_cast<const uint8_t*>("Battery\n"), 8);
  for (size_t i = 0; i < std::size(kBatteryFiles); ++i) {
    const std::string_view line = i < lines.size() ? lines[i] : std::string_view();
    fuzzfiles::write(std::string("sys/class/power_supply/BAT0/") + kBatteryFiles[i],
                     reinterpret_cast<const uint8_t*>(line.data()), line.size());
  }
  (void)HealthProbe::battery(root);

  const std::string cpus = root + "/sys/devices/system/cpu";
  std::error_code ec;
  fs::remove_all(cpus, ec);
  // Capacities that differ, so that the smaller cores are named by their index.
  for (size_t i = 0; i < lines.size() && i < 8; ++i) {
    if (!folderName(lines[i])) continue;
    const std::string capacity = std::to_string(i + 1);
    fuzzfiles::write("sys/devices/system/cpu/" + std::string(lines[i]) + "/cpu_capacity",
                     reinterpret_cast<const uint8_t*>(capacity.data()), capacity.size());
  }
  for (int core : KernelStats::efficiencyCores(root)) check(core >= 0);
  return 0;
}
