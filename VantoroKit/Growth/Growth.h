// The growth comparison: which folders of a root grew or shrank between an
// older and a newer snapshot, each change reported at the deepest folder
// that explains it, and how the whole root and its volume's free space
// changed.
//
// Stateless; pure functions of their arguments, callable from any thread.
// Differences of sizes read from files are formed in 128 bits.
#pragma once

#include <cstdint>
#include <vector>

#include "VantoroKit/Growth/GrowthSnapshot.h"

struct GrowthSummary {
  double since = 0;    // the older snapshot's date, seconds since 1970
  double until = 0;    // the newer snapshot's date
  int64_t before = 0;  // the older root total (less its cloud part unless cloudCounted)
  int64_t after = 0;
  int64_t freeBefore = 0;
  int64_t freeAfter = 0;
  bool cloudCounted = false;  // both snapshots counted cloud-synced folders
  bool operator==(const GrowthSummary&) const = default;
};

namespace Growth {

// A row's change: exact(after) - exact(before), where an `under` or `none`
// amount counts 0.
__int128 change(const GrowthRow& row);

// The folders whose change is at least `minChange` in size and that no
// single child folder's change explains by 80 % in the same direction: first
// the grown ones (largest first, then by path), at most `limit`, then the
// shrunk ones (most negative first, then by path), at most `limit`. Folders
// carrying the cloud flag on either side are left out unless both snapshots
// counted cloud folders. Snapshots of different roots are still compared by
// path; the rows name the newer root.
std::vector<GrowthRow> diff(const GrowthSnapshot& older, const GrowthSnapshot& newer, int64_t minChange, int limit);

// The dates, root totals and free space of both snapshots.
GrowthSummary summary(const GrowthSnapshot& older, const GrowthSnapshot& newer);

}  // namespace Growth
