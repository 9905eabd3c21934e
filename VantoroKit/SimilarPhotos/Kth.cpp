#include "VantoroKit/SimilarPhotos/Kth.h"

#include <cstdint>
#include <cstring>

namespace Kth {

// A byte of the values' bits at a time from the top: each value is counted,
// then kept or not, without a branch the data decides.
float smallest(const float* v, int n, int k) {
  uint32_t keys[kMost];
  for (int i = 0; i < n; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &v[i], sizeof bits);
    keys[i] = bits ^ (uint32_t(int32_t(bits) >> 31) | 0x80000000u);  // in the values' order
  }
  for (int shift = 24;; shift -= 8) {
    uint16_t count[256] = {};
    for (int i = 0; i < n; ++i) ++count[keys[i] >> shift & 255];
    uint32_t digit = 0;
    for (; k >= count[digit]; ++digit) k -= count[digit];
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      keys[kept] = keys[i];
      kept += (keys[i] >> shift & 255) == digit;
    }
    n = kept;
    if (n == 1 || shift == 0) break;
  }
  const uint32_t bits = keys[0] ^ (keys[0] >> 31 ? 0x80000000u : 0xffffffffu);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace Kth
