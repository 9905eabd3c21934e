#include "VantoroKit/MenuBar/MenuBarShows.h"

#include <charconv>
#include <cmath>

namespace {

// One decimal with a full stop whatever the process's locale (snprintf would
// follow LC_NUMERIC, which the app sets from the environment).
std::string oneDecimal(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
  return ec == std::errc() ? std::string(buf, end) : std::string("0.0");
}

}  // namespace

const std::array<MenuBarShows, 3> MenuBarShows::allCases = {MenuBarShows{icon}, MenuBarShows{free}, MenuBarShows{cpu}};

std::optional<MenuBarShows> MenuBarShows::fromRawValue(std::string_view raw) {
  for (const MenuBarShows& c : allCases)
    if (c.rawValue() == raw) return c;
  return std::nullopt;
}

std::string_view MenuBarShows::rawValue() const {
  switch (value) {
    case free:
      return "free";
    case cpu:
      return "cpu";
    default:
      return "icon";
  }
}

std::string_view MenuBarShows::title() const {
  switch (value) {
    case free:
      return "Free space";
    case cpu:
      return "CPU usage";
    default:
      return "Icon only";
  }
}

std::string MenuBarShows::freeText(int64_t bytes) {
  const double gb = static_cast<double>(bytes) / 1e9;
  if (gb >= 1000) return oneDecimal(gb / 1000) + " TB";
  if (gb >= 10) return std::to_string(static_cast<int64_t>(gb)) + " GB";
  return oneDecimal(gb < 0 ? 0 : gb) + " GB";
}

std::string percentText(double fraction) {
  const double n = std::round(fraction * 100);  // halves away from zero
  return std::to_string(static_cast<long long>(n)) + "%";
}
