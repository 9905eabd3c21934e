/*
 * Stores battery readings as a JSON array with one object per day and reads them back. An update
 * holds the mutex and then the file lock while it reads the list, swaps today's point, sorts and
 * writes. Plain reads take the mutex but not the file lock, and rely on the file being replaced
 * atomically. The mutex is not recursive, so a method that holds it must not call load(); due()
 * calls load() without holding it.
 */
#include "VantoroKit/Health/HealthHistory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "Platform/Files/FileLock.h"
#include "Platform/Files/Files.h"
#include "Platform/Files/Paths.h"

namespace {

// "yyyy-MM-ddTHH:mm:ssZ", the year always of four digits (strftime writes
// year 0 as "0", which no reader takes); std::nullopt for a day outside
// years 0 to 9999, which that form cannot hold.
std::optional<std::string> isoDay(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  tm parts{};
  // gmtime_r fails when the year does not fit the int in tm_year.
  if (!gmtime_r(&tt, &parts)) return std::nullopt;
  const long long year = parts.tm_year + 1900LL;
  if (year < 0 || year > 9999) return std::nullopt;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02dZ", year, parts.tm_mon + 1, parts.tm_mday,
                parts.tm_hour, parts.tm_min, parts.tm_sec);
  return std::string(buf);
}

// "yyyy-MM-ddTHH:mm:ssZ" exactly; no fraction, no other offset.
std::optional<int64_t> parseIsoDay(const std::string& s) {
  // Only the length, the T and the Z are checked here; the 19 characters before the Z are left to
  // Calendar::utc.
  if (s.size() != 20 || s[10] != 'T' || s[19] != 'Z') return std::nullopt;
  return Calendar::utc(std::string_view(s).substr(0, 19));
}

// `missing` separates a file that does not exist from one that could not be read: record() starts
// a new history for the first and leaves the second alone.
std::optional<std::string> readWhole(const std::string& path, bool& missing) {
  Files::ReadResult r = Files::readAll(path);
  missing = r.error == ENOENT;
  if (r.error != 0) return std::nullopt;
  return std::move(r.data);
}

}  // namespace

HealthHistory& HealthHistory::shared() {
  static HealthHistory instance;
  return instance;
}

HealthHistory::HealthHistory(std::optional<std::string> file) : file_(std::move(file)) {}

std::string HealthHistory::file() const {
  return file_ ? *file_ : Paths::applicationSupport() + "/health-history.json";
}

std::string HealthHistory::encode(const std::vector<HealthPoint>& points) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& p : points) {
    auto day = isoDay(p.day);
    if (!day) continue;  // no reader could take it back
    nlohmann::json o = nlohmann::json::object();
    o["day"] = *day;
    // The JSON library writes a NaN or infinite number as null, which decode() takes as an absent
    // value.
    if (p.health) o["health"] = *p.health;
    if (p.cycles) o["cycles"] = *p.cycles;
    if (p.fullCapacity) o["fullCapacity"] = *p.fullCapacity;
    list.push_back(std::move(o));
  }
  return list.dump();
}

std::optional<std::vector<HealthPoint>> HealthHistory::decode(const std::string& text) {
  // With exceptions turned off, malformed text gives a discarded value, which is no array and so
  // fails the next check.
  nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  if (!list.is_array()) return std::nullopt;
  std::vector<HealthPoint> out;
  for (const auto& o : list) {
    // One bad element rejects the whole text. If it were skipped, the next record() would write
    // the list back without it and that day would be lost.
    if (!o.is_object()) return std::nullopt;
    auto day = o.find("day");
    if (day == o.end() || !day->is_string()) return std::nullopt;
    auto t = parseIsoDay(day->get<std::string>());
    if (!t) return std::nullopt;
    HealthPoint p;
    p.day = *t;
    if (auto h = o.find("health"); h != o.end() && !h->is_null()) {
      if (!h->is_number()) return std::nullopt;
      p.health = h->get<double>();
    }
    // A count of cycles is never negative and may use all 64 bits.
    if (auto v = o.find("cycles"); v != o.end() && !v->is_null()) {
      if (!v->is_number_unsigned()) return std::nullopt;
      p.cycles = v->get<uint64_t>();
    }
    if (auto v = o.find("fullCapacity"); v != o.end() && !v->is_null()) {
      // The library holds non-negative integers as unsigned, so 9223372036854775808 would wrap to
      // a negative number in the conversion below; it is refused here.
      if (!v->is_number_integer() || (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(INT64_MAX)))
        return std::nullopt;
      p.fullCapacity = v->get<int64_t>();
    }
    out.push_back(p);
  }
  return out;
}

std::vector<HealthPoint> HealthHistory::load() const {
  std::lock_guard<std::mutex> lock(mu_);
  bool missing = false;
  auto text = readWhole(file(), missing);
  if (!text) return {};
  return decode(*text).value_or(std::vector<HealthPoint>{});
}

bool HealthHistory::due(int64_t now, const Calendar& calendar) const {
  auto points = load();
  if (points.empty()) return true;
  // Needs the latest day at the end, which record() ensures by sorting. A last point dated after
  // today, as when the clock was set back, is not due.
  return points.back().day < calendar.startOfDay(now);
}

void HealthHistory::record(const BatteryDetails& battery, int64_t now, const Calendar& calendar) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string path = file();
  // The folder has to exist before the lock file can be created in it.
  Paths::makePrivateFolder(std::filesystem::path(path).parent_path());
  FileLock fileLock(path + ".lock");
  if (!fileLock.locked()) return;

  // Start from the file as it is now: the other process may have added a day.
  std::vector<HealthPoint> points;
  bool missing = false;
  auto text = readWhole(path, missing);
  if (text) {
    auto decoded = decode(*text);
    if (decoded)
      points = std::move(*decoded);
    else if (!Files::setAside(path))
      return;  // never overwrite what we could not read
  } else if (!missing) {
    return;  // unreadable for now: keep it as it is
  }

  const int64_t today = calendar.startOfDay(now);
  points.erase(std::remove_if(points.begin(), points.end(), [&](const HealthPoint& p) { return p.day == today; }),
               points.end());
  std::optional<uint64_t> cycles;
  // The reading's count is signed and the stored one is not: -1 would turn into a huge number, so
  // a negative count is stored as absent.
  if (battery.cycles && *battery.cycles >= 0) cycles = static_cast<uint64_t>(*battery.cycles);
  points.push_back({today, battery.health, cycles, battery.fullCapacity});
  // Today's point usually belongs at the end already; the sort matters when the file holds later
  // days, because due() looks only at the last point.
  std::stable_sort(points.begin(), points.end(),
                   [](const HealthPoint& a, const HealthPoint& b) { return a.day < b.day; });
  AtomicFile::write(path, encode(points));
}
