/*
 * Compares two counter readings: tick differences become a busy share, byte differences are summed
 * over the shared keys.
 */
#include "VantoroKit/Monitor/MonitorMath.h"

namespace MonitorMath {

double usage(const std::vector<Ticks>& previous, const std::vector<Ticks>& now,
             const std::optional<std::vector<int>>& cores) {
  double busy = 0, idle = 0;
  auto add = [&](size_t i) {
    if (i >= previous.size() || i >= now.size()) return;
    // The cast keeps the difference modulo 2^32: a counter going from 4294967290 to 4 adds 10
    // ticks.
    busy += static_cast<uint32_t>(now[i].busy - previous[i].busy);
    idle += static_cast<uint32_t>(now[i].idle - previous[i].idle);
  };
  if (cores) {
    for (int i : *cores)
      if (i >= 0) add(static_cast<size_t>(i));
  } else {
    for (size_t i = 0; i < now.size(); ++i) add(i);
  }
  // Busy 30 and idle 70 give 0.3; the test avoids dividing by zero.
  return busy + idle > 0 ? busy / (busy + idle) : 0;
}

std::pair<uint64_t, uint64_t> delta(const Counters& previous, const Counters& now, bool wraps32) {
  uint64_t in = 0, out = 0;
  auto diff = [wraps32](uint64_t before, uint64_t after) -> uint64_t {
    if (wraps32) return static_cast<uint32_t>(after - before);
    return after >= before ? after - before : 0;
  };
  for (const auto& [key, value] : now) {
    auto it = previous.find(key);
    // A key without an earlier value is skipped, as its whole total would otherwise count as fresh
    // traffic.
    if (it == previous.end()) continue;
    in += diff(it->second.first, value.first);
    out += diff(it->second.second, value.second);
  }
  return {in, out};
}

}  // namespace MonitorMath
