// The closed list of the application's tools: title (also the identity),
// symbol image, one-line description and the place that lists the tool.
//
// A `Tool` is a plain value naming one case; every member is a constant
// lookup, callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

struct Place;

struct Tool {
  // In declaration order: `allCases()` and `matching()` keep this order.
  enum Case : uint8_t {
    smart,
    junk,
    cloud,
    uninstaller,
    updates,
    developer,
    security,
    health,
    large,
    duplicates,
    similar,
    map,
    background,
    maintenance,
    autoClean,
    growth,
    history,
    leftovers,
    installers,
    performance,
    sleep,
    organize,
  };
  static constexpr int count = 22;

  Case value = smart;

  constexpr Tool() = default;
  constexpr Tool(Case c) : value(c) {}  // NOLINT: a case is a tool

  static const std::array<Tool, count>& allCases();

  // The tool whose title equals `text` exactly (case-sensitive, no trimming);
  // std::nullopt for any other text.
  static std::optional<Tool> fromRawValue(std::string_view text);

  // Tools whose title contains the query with spaces and tabs trimmed from
  // both ends, ignoring letter case, in declaration order. An empty trimmed
  // query gives no tools; "Cleaning History" is never part of the result.
  static std::vector<Tool> matching(std::string_view query);

  std::string_view rawValue() const;  // the title
  std::string_view id() const { return rawValue(); }
  std::string_view icon() const;   // a system symbol name
  std::string_view blurb() const;  // empty for smart, health and history
  Place place() const;

  friend constexpr bool operator==(Tool a, Tool b) { return a.value == b.value; }
};

template <>
struct std::hash<Tool> {
  size_t operator()(Tool t) const noexcept { return std::hash<std::string_view>{}(t.rawValue()); }
};
