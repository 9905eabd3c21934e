// Arithmetic of the live monitor: processor usage from tick counters and
// byte deltas between two readings of interface or disk counters.
//
// Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace MonitorMath {

// One processor's tick counters; they wrap at 2^32.
struct Ticks {
  uint32_t busy = 0;
  uint32_t idle = 0;
  bool operator==(const Ticks&) const = default;
};

// Counter key (interface or disk) -> (bytes in or read, bytes out or written).
using Counters = std::map<std::string, std::pair<uint64_t, uint64_t>>;

// Busy share 0-1 between two readings over `cores` (every index of `now` when
// absent); indices beyond either list are passed over. 0 when no tick passed.
double usage(const std::vector<Ticks>& previous, const std::vector<Ticks>& now,
             const std::optional<std::vector<int>>& cores = std::nullopt);

// Sums of the differences of the keys present in both readings. With
// `wraps32` a difference is taken modulo 2^32; without it a counter that
// went down adds 0.
std::pair<uint64_t, uint64_t> delta(const Counters& previous, const Counters& now, bool wraps32);

}  // namespace MonitorMath
