// One battery reading per calendar day, kept in "health-history.json" in the
// application-support folder, for the chart of battery health over months.
//
// The app and the agent both write the file: every record() takes a file
// lock, re-reads the file, replaces today's point and writes the whole list
// atomically, so neither loses the other's days. A file that cannot be
// decoded loads as an empty history; the next record() first sets it aside
// as "health-history.json.corrupt-<seconds since 1970>" (never replacing an
// earlier copy) and, when it cannot be set aside, writes nothing.
// Thread-safe: every method may be called from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Text/Calendar.h"
#include "VantoroKit/Health/HealthProbe.h"

struct HealthPoint {
  int64_t day = 0;  // seconds since 1970 of the start of the reading's calendar day
  std::optional<double> health;
  std::optional<uint64_t> cycles;
  std::optional<int64_t> fullCapacity;  // mAh
  bool operator==(const HealthPoint&) const = default;
};

class HealthHistory {
 public:
  // The instance of this process, on the application-support folder as it is named at each call.
  static HealthHistory& shared();

  // A history on `file`; without one, Paths::applicationSupport()/"health-history.json".
  explicit HealthHistory(std::optional<std::string> file = std::nullopt);

  std::string file() const;

  // The points in file order; empty when the file is missing or cannot be decoded.
  std::vector<HealthPoint> load() const;

  // True when the history is empty or its last point is dated before today.
  bool due(int64_t now, const Calendar& calendar) const;

  // Writes today's point for `battery`, replacing an earlier one of the same day.
  void record(const BatteryDetails& battery, int64_t now, const Calendar& calendar);

  // JSON text of the points (a point whose day lies outside years 0 to 9999
  // is left out), and the points of such text (absent when it cannot be decoded).
  static std::string encode(const std::vector<HealthPoint>& points);
  static std::optional<std::vector<HealthPoint>> decode(const std::string& text);

 private:
  std::optional<std::string> file_;
  mutable std::mutex mu_;
};
