/*
 * Converts the snapshot to JSON and back and keeps it in a file. write() prepares the folder, then
 * replaces the file with the text of json(); read() passes the file's text to fromJSON(), which
 * yields a full record or nothing. Unknown keys are ignored, so a new optional key leaves older
 * records readable, while a new required one would make them all unreadable.
 */
#include "VantoroShared/WidgetSnapshot.h"

#include <cmath>
#include <cstdint>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "BuildInfo.h"
#include "Platform/Files/FileLock.h"
#include "Platform/Files/Files.h"
#include "Platform/Files/Paths.h"

std::string WidgetSnapshot::group() { return BuildInfo::bundleIdentifier; }

std::optional<std::string> WidgetSnapshot::container() {
  if (Paths::home().empty()) return std::nullopt;
  return Paths::groupContainer(group());
}

std::string WidgetSnapshot::json() const {
  nlohmann::json o = nlohmann::json::object();
  o["junk"] = junk;
  // An unset optional leaves its key out; fromJSON() reads that as absent again.
  if (lastClean) o["lastClean"] = *lastClean;
  o["lastFreed"] = lastFreed;
  if (batteryHealth) o["batteryHealth"] = *batteryHealth;
  if (diskStatus) o["diskStatus"] = *diskStatus;
  o["diskFailing"] = diskFailing;
  o["updated"] = updated;
  return o.dump();
}

std::optional<WidgetSnapshot> WidgetSnapshot::fromJSON(const std::string& text) {
  // With exceptions turned off, malformed text gives a discarded value, which is no object and so
  // fails the next test.
  nlohmann::json o = nlohmann::json::parse(text, nullptr, false);
  if (!o.is_object()) return std::nullopt;
  WidgetSnapshot s;
  // A null value counts as absent: fine for an optional key, fatal for a required one.
  auto present = [&](const char* key) -> const nlohmann::json* {
    auto it = o.find(key);
    return it == o.end() || it->is_null() ? nullptr : &*it;
  };

  const auto* junk = present("junk");
  const auto* freed = present("lastFreed");
  const auto* failing = present("diskFailing");
  const auto* updated = present("updated");
  // Sizes past int64_t and dates past any calendar (1e400 reads as infinity) are refused, not wrapped.
  auto size = [](const nlohmann::json* v) {
    // Unsigned numbers count as integers here, hence the extra bound: 9223372036854775807 passes,
    // one more is refused. A fraction such as 1.5 is no integer and fails.
    return v && v->is_number_integer() && (!v->is_number_unsigned() || v->get<uint64_t>() <= uint64_t(INT64_MAX));
  };
  auto date = [](const nlohmann::json& v) { return v.is_number() && std::abs(v.get<double>()) < 1e12; };
  if (!size(junk) || !size(freed) || !failing || !failing->is_boolean() || !updated || !date(*updated))
    return std::nullopt;
  s.junk = junk->get<int64_t>();
  s.lastFreed = freed->get<int64_t>();
  s.diskFailing = failing->get<bool>();
  s.updated = updated->get<double>();
  // An optional key may be missing, but one of the wrong type rejects the whole record.
  if (const auto* v = present("lastClean")) {
    if (!date(*v)) return std::nullopt;
    s.lastClean = v->get<double>();
  }
  if (const auto* v = present("batteryHealth")) {
    if (!v->is_number()) return std::nullopt;
    s.batteryHealth = v->get<double>();
  }
  if (const auto* v = present("diskStatus")) {
    if (!v->is_string()) return std::nullopt;
    s.diskStatus = v->get<std::string>();
  }
  return s;
}

bool WidgetSnapshot::write(const std::string& folder) const {
  if (Paths::makePrivateFolder(folder) != 0) return false;
  return AtomicFile::write(folder + "/widget.json", json());
}

std::optional<WidgetSnapshot> WidgetSnapshot::read(const std::string& folder) {
  Files::ReadResult r = Files::readRegular(folder + "/widget.json", size_t{1} << 20);
  if (r.error != 0) return std::nullopt;
  return fromJSON(r.data);
}
