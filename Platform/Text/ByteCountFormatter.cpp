#include "Platform/Text/ByteCountFormatter.h"

#include <cmath>
#include <cstdio>

namespace ByteCountFormatter {

std::string string(int64_t bytes, Style style, bool allowsNonnumeric) {
  if (bytes == 0) return allowsNonnumeric ? "Zero KB" : "0 bytes";
  const bool negative = bytes < 0;
  // The magnitude of INT64_MIN does not fit an int64; a double holds it well enough.
  const double magnitude = negative ? -static_cast<double>(bytes) : static_cast<double>(bytes);
  const std::string sign = negative ? "-" : "";
  if (magnitude < 1000)
    return sign + std::to_string(static_cast<int64_t>(magnitude)) + (magnitude == 1 ? " byte" : " bytes");

  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  static const int kDecimals[] = {0, 1, 2, 2, 2, 2};
  const double base = style == Style::file ? 1000.0 : 1024.0;
  int unit = 0;
  double value = magnitude / base;
  while (unit < 5) {
    // Move up a unit when the rounded value would read 1000 or more ("1 MB", not "1000 KB").
    double scale = std::pow(10.0, kDecimals[unit]);
    if (std::round(value * scale) / scale < 1000.0) break;
    value /= base;
    ++unit;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", kDecimals[unit], value);
  std::string text = buf;
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return sign + text + " " + kUnits[unit];
}

}  // namespace ByteCountFormatter
