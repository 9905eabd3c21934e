// The last clean of any tool (a junk clean, Auto Clean): when it ended and
// what it freed, kept in the settings for the widget to show.
//
// Stateless; callable from any thread the settings may be written from.
#pragma once

#include <cstdint>

#include "Platform/Services/Settings.h"

namespace LastClean {

inline constexpr const char* kWhen = "widget.lastClean";   // double, seconds since 1970; 0 or absent: none
inline constexpr const char* kFreed = "widget.lastFreed";  // integer bytes; 0 or absent: none

// Records a clean that ended at `now` (seconds since 1970) and freed `freed` bytes.
inline void record(Settings& settings, int64_t freed, double now) {
  settings.set(kWhen, now);
  settings.set(kFreed, freed);
}

}  // namespace LastClean
