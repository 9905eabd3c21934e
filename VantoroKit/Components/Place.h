// The five places of the sidebar, each listing its tools in a fixed order.
//
// A `Place` is a plain value naming one case; callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "VantoroKit/Components/Tool.h"

struct Place {
  enum Case : uint8_t { overview, storage, applications, startupSecurity, maintenance };
  static constexpr int count = 5;

  Case value = overview;

  constexpr Place() = default;
  constexpr Place(Case c) : value(c) {}  // NOLINT: a case is a place

  static const std::array<Place, count>& allCases();

  // The place whose title equals `text` exactly; std::nullopt otherwise.
  static std::optional<Place> fromRawValue(std::string_view text);

  std::string_view rawValue() const;  // the title
  std::string_view id() const { return rawValue(); }
  // The tools the place lists, in order; empty for the overview.
  const std::vector<Tool>& tools() const;

  friend constexpr bool operator==(Place a, Place b) { return a.value == b.value; }
};

template <>
struct std::hash<Place> {
  size_t operator()(Place p) const noexcept { return std::hash<std::string_view>{}(p.rawValue()); }
};
