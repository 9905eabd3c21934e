// FNV-1a hashes of raw bytes, with which the stored formats name cache files,
// history folders and small-folder keys. Stateless; callable from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

inline uint32_t fnv1a32(std::string_view bytes) {
  uint32_t h = 0x811C9DC5u;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x01000193u;
  }
  return h;
}

inline uint64_t fnv1a64(std::string_view bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

// Lower-case hexadecimal without leading zeros.
inline std::string lowerHex(uint64_t v) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(v));
  return hex;
}
