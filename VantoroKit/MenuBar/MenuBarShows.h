// What the tray extra's label shows (the setting "menuBarShows"), and the
// texts of its figures. Stateless; callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct MenuBarShows {
  enum Case { icon, free, cpu };
  Case value = icon;

  // The settings key holding the raw value.
  static constexpr std::string_view key = "menuBarShows";
  // Every case in the order of the settings picker.
  static const std::array<MenuBarShows, 3> allCases;

  // The case of exactly "icon", "free" or "cpu" (case-sensitive); none for other text.
  static std::optional<MenuBarShows> fromRawValue(std::string_view raw);
  std::string_view rawValue() const;
  // The title in the settings picker: "Icon only", "Free space", "CPU usage".
  std::string_view title() const;

  // The free space of `bytes` in decimal units, always with a full stop:
  // "%.1f TB" from 1000 GB, whole gigabytes from 10 GB, else "%.1f GB";
  // a negative count reads "0.0 GB".
  static std::string freeText(int64_t bytes);

  bool operator==(const MenuBarShows&) const = default;
};

// n followed by "%", where n is `fraction` × 100 rounded to the nearest whole
// number, halves away from zero: 0.125 gives "13%".
std::string percentText(double fraction);
