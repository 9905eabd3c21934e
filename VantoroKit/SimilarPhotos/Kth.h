// The k-th smallest of a print's values, for the distance's medians and
// shares: exact, and about twice as fast as std::nth_element on a few
// hundred floats, whose partitions' branches go the wrong way about half
// the time.
#pragma once

namespace Kth {

inline constexpr int kMost = 1024;  // values taken at most: a print's cells

// The k-th smallest (from 0) of the n values at `v`, which std::nth_element
// would place at v + k; the values are left as they are.
// REQUIRES: 0 <= k < n <= kMost; no NaN.
float smallest(const float* v, int n, int k);

}  // namespace Kth
