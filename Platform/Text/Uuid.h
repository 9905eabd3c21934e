// Random (version 4) UUIDs, written in upper case as the stored files expect.
// A plain value; callable from any thread.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Uuid {
  std::array<uint8_t, 16> bytes{};

  // A fresh random UUID from the kernel's random source (drawn in batches).
  static Uuid random();
  // Parses "8-4-4-4-12" hexadecimal text in either case; std::nullopt when malformed.
  static std::optional<Uuid> parse(std::string_view text);
  // Upper-case "8-4-4-4-12" text.
  std::string string() const;

  auto operator<=>(const Uuid&) const = default;
};

template <>
struct std::hash<Uuid> {
  size_t operator()(const Uuid& u) const noexcept {
    uint64_t a = 0;
    for (int i = 0; i < 8; ++i) a = (a << 8) | u.bytes[i];
    return std::hash<uint64_t>{}(a);
  }
};
