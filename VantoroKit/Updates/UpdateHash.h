// One hash of several fields, for the std::hash of the update records (an
// absent optional hashes apart from any present value). Stateless.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace updatehash {
template <typename T>
size_t of(const T& v) {
  return std::hash<T>{}(v);
}
template <typename T>
size_t of(const std::optional<T>& v) {
  return v ? of(*v) * 31 + 1 : 0;
}
template <typename... T>
size_t combine(const T&... fields) {
  size_t h = 0;
  ((h ^= of(fields) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)), ...);
  return h;
}
}  // namespace updatehash
