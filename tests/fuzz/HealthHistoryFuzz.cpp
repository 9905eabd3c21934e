// libFuzzer target: the battery health history's file reader (nlohmann/json).
// Any text: no crash; the points it accepts are written and read back as the
// same days, counts and capacities.
#include <cmath>
#include <cstdint>
#include <string>

#include "VantoroKit/Health/HealthHistory.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto points = HealthHistory::decode(text);
  if (!points) return 0;
  const auto again = HealthHistory::decode(HealthHistory::encode(*points));
  check(again && again->size() == points->size());
  for (size_t i = 0; i < points->size(); ++i) {
    const HealthPoint& a = (*points)[i];
    const HealthPoint& b = (*again)[i];
    check(a.day == b.day && a.cycles == b.cycles && a.fullCapacity == b.fullCapacity);
    check(!a.health || !std::isfinite(*a.health) || a.health == b.health);
  }
  return 0;
}
