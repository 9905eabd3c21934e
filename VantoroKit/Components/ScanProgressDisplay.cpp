#include "VantoroKit/Components/ScanProgressDisplay.h"

#include <algorithm>
#include <cmath>

namespace ScanProgressDisplay {

Display evaluate(const std::vector<ScanCounter::Snapshot>& snapshots) {
  Display d;
  const ScanCounter::Snapshot* phaseSnap = nullptr;
  for (const auto& s : snapshots) {
    d.files += s.files;
    d.bytes += s.bytes;
    if (!s.phase.empty()) phaseSnap = &s;
  }
  d.phase = phaseSnap ? phaseSnap->phase : "Scanning";

  if (snapshots.size() == 1) {
    const auto& s = snapshots.front();
    if (s.steps > 0)
      d.fraction = std::min(1.0, static_cast<double>(s.done) / static_cast<double>(s.steps));
    else if (s.expectedBytes > 0)
      d.fraction = std::min(0.99, static_cast<double>(s.bytes) / static_cast<double>(s.expectedBytes));
  }
  // A counter that ran backwards (done < 0) shows an empty bar, not a negative one.
  if (d.fraction) {
    d.fraction = std::max(0.0, *d.fraction);
    d.percent = static_cast<int>(std::floor(*d.fraction * 100.0 + 1e-9));
  }

  if (phaseSnap && phaseSnap->steps > 0) {
    d.detail = Display::Detail::steps;
    d.done = phaseSnap->done;
    d.steps = phaseSnap->steps;
  } else if (d.files != 0) {
    d.detail = Display::Detail::items;
  }
  return d;
}

}  // namespace ScanProgressDisplay
