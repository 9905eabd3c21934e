/*
 * Walks the power-supply folder once and sorts each entry by its "type" into the battery or the
 * adapters. Attributes are small one-line files read through KernelStats::readLine(); one that is
 * missing stays absent or empty in the result, so a driver that reports only energy or only charge
 * still yields a battery.
 */
#include "Platform/System/PowerSupplies.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>

#include "Platform/System/KernelStats.h"

namespace PowerSupplies {
namespace {

// The whole line must be a number, so "42 %" is refused rather than read as 42.
std::optional<int64_t> readInt(const std::string& path) {
  auto line = KernelStats::readLine(path);
  if (!line || line->empty()) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(line->data(), line->data() + line->size(), v);
  if (ec != std::errc() || p != line->data() + line->size()) return std::nullopt;
  return v;
}

std::string readText(const std::string& path) { return KernelStats::readLine(path).value_or(""); }

}  // namespace

Reading read(const std::string& root) {
  Reading r;
  std::string base = KernelStats::under(root, "/sys/class/power_supply");
  std::vector<std::string> names;
  if (DIR* d = opendir(base.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
  }
  // Folder order is arbitrary; sorting makes the choice of battery the same on each call.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    std::string dir = base + "/" + name + "/";
    std::string type = readText(dir + "type");
    if (readText(dir + "scope") == "Device") continue;
    if (type == "Battery") {
      // The first battery that passes the tests is kept, so with BAT0 and BAT1 both fitted BAT0 is
      // reported.
      if (r.battery) continue;
      // Only an explicit 0 marks an empty bay; without a "present" file the battery counts as
      // fitted.
      if (auto present = readInt(dir + "present"); present && *present == 0) continue;
      Battery b;
      b.name = name;
      b.status = readText(dir + "status");
      b.capacityPercent = readInt(dir + "capacity");
      b.energyNow = readInt(dir + "energy_now");
      b.energyFull = readInt(dir + "energy_full");
      b.energyFullDesign = readInt(dir + "energy_full_design");
      b.chargeNow = readInt(dir + "charge_now");
      b.chargeFull = readInt(dir + "charge_full");
      b.chargeFullDesign = readInt(dir + "charge_full_design");
      b.voltageMinDesign = readInt(dir + "voltage_min_design");
      b.cycleCount = readInt(dir + "cycle_count");
      b.temperature = readInt(dir + "temp");
      std::string health = readText(dir + "health");
      if (!health.empty()) b.health = health;
      r.battery = b;
    } else if (type == "Mains" || type.rfind("USB", 0) == 0 || type == "Wireless" || type == "BrickID") {
      // The prefix test takes in the variants of USB supplies, such as "USB_C" and "USB_PD".
      Adapter a;
      a.name = name;
      a.online = readInt(dir + "online").value_or(0) == 1;
      a.voltageMax = readInt(dir + "voltage_max");
      a.currentMax = readInt(dir + "current_max");
      r.adapters.push_back(a);
    }
  }
  return r;
}

}  // namespace PowerSupplies
