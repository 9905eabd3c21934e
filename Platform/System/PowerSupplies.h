// The machine's power supplies: the internal battery and the power adapters.
//
// Stand-in for the power-source service and the smart-battery registry entry,
// read from /sys/class/power_supply below `root`. Batteries whose scope is
// "Device" (a mouse, a keyboard) are not the machine's own and are passed
// over, as are empty battery bays. Units are the kernel's: microwatt-hours,
// microampere-hours, microvolts, microamperes, tenths of a degree Celsius.
// Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PowerSupplies {

struct Battery {
  std::string name;                        // "BAT0"
  std::string status;                      // "Charging", "Discharging", "Full", "Not charging", "Unknown"
  std::optional<int64_t> capacityPercent;  // "capacity"
  std::optional<int64_t> energyNow, energyFull, energyFullDesign;  // µWh
  std::optional<int64_t> chargeNow, chargeFull, chargeFullDesign;  // µAh
  std::optional<int64_t> voltageMinDesign;                         // µV
  std::optional<int64_t> cycleCount;
  std::optional<int64_t> temperature;  // tenths of °C; rarely reported
  std::optional<std::string> health;   // "Good", "Overheat", "Dead", ...
};

struct Adapter {
  std::string name;
  bool online = false;
  std::optional<int64_t> voltageMax, currentMax;  // µV, µA: a USB-PD adapter's rating
};

struct Reading {
  std::optional<Battery> battery;  // the first internal battery by name; absent without one
  std::vector<Adapter> adapters;   // mains, USB and wireless chargers
};

Reading read(const std::string& root = "/");

}  // namespace PowerSupplies
