// Checked addition for the 64-bit totals (sizes, counts): an overflow is a
// programming error, not a case to handle, and ends the process.
// Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <cstdlib>

inline int64_t checkedAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) std::abort();
  return r;
}
