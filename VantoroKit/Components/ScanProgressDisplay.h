// What the scan progress display shows for a set of counter snapshots:
// the phase, an optional fraction, and the figures of its second line.
// Stateless; callable from any thread. Number formatting is the page's job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VantoroKit/Core/ScanCounter.h"

namespace ScanProgressDisplay {

struct Display {
  std::string phase;               // the last non-empty phase, else "Scanning"
  std::optional<double> fraction;  // only with exactly one counter that knows its total
  int percent = 0;                 // fraction x 100, truncated; 0 without a fraction

  enum class Detail { blank, steps, items };
  Detail detail = Detail::blank;  // which second line to show
  int64_t done = 0, steps = 0;    // of the phase snapshot, for Detail::steps
  int64_t files = 0, bytes = 0;   // summed over all snapshots
};

// `snapshots` in the order of the counters. A byte estimate never reads as
// complete: its fraction stops at 0.99.
Display evaluate(const std::vector<ScanCounter::Snapshot>& snapshots);

}  // namespace ScanProgressDisplay
