// libFuzzer target: the settings domain's file reader (libplist behind
// PlistShape). Any bytes: no crash, no out-of-bounds read, no runaway
// memory; what reads as values is written so that it reads the same again.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "Platform/Services/Settings.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

// Equal, but for a NaN, which equals nothing, and a date, which libplist
// keeps as a double and hands back truncated to the microsecond.
bool same(const SettingsValue& a, const SettingsValue& b);

bool same(const SettingsDictionary& a, const SettingsDictionary& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !same(i->second, j->second)) return false;
  return true;
}

bool same(const SettingsValue& a, const SettingsValue& b) {
  if (a.value.index() != b.value.index()) return false;
  if (auto* x = std::get_if<double>(&a.value)) {
    double y = std::get<double>(b.value);
    return *x == y || (std::isnan(*x) && std::isnan(y));
  }
  if (auto* x = std::get_if<SettingsDate>(&a.value))
    return std::chrono::abs(*x - std::get<SettingsDate>(b.value)) <= std::chrono::microseconds(1);
  if (auto* x = std::get_if<SettingsDictionary>(&a.value)) return same(*x, std::get<SettingsDictionary>(b.value));
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto values = Settings::decode(bytes);
  if (!values) return 0;
  const auto again = Settings::decode(Settings::encode(*values));
  check(again && same(*again, *values));
  return 0;
}
