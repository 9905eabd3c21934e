// Checked addition for the 64-bit totals (sizes, counts): an overflow is a
// programming error, not a case to handle, and ends the process. Saturating
// addition and multiplication for sizes read from files and tools' output,
// which may hold anything.
// Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <limits>

inline int64_t checkedAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) std::abort();
  return r;
}

inline int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

inline int64_t saturatingMul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r))
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return r;
}
