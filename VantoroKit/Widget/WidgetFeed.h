// The single writer of the widget snapshot: merges what a caller knows now
// with the previous snapshot, the last clean recorded in the settings and the
// battery history, and writes the result.
//
// Runs synchronously on the caller's thread and takes no lock; the app and
// the agent may both call it, and the last write wins.
#pragma once

#include <cstdint>
#include <optional>

#include "VantoroKit/Core/LastClean.h"
#include "VantoroKit/Health/HealthProbe.h"

namespace WidgetFeed {

// Settings read here, written by the cleaning code (LastClean::record).
inline constexpr const char* kLastClean = LastClean::kWhen;
inline constexpr const char* kLastFreed = LastClean::kFreed;

// Each argument is a new value, or absent to keep what was known.
// `battery` is a health fraction 0-1; `disk` a disk reading (DiskHealth::failing
// says whether the widget warns).
void update(std::optional<int64_t> junk, std::optional<double> battery, const std::optional<DiskHealth>& disk);

}  // namespace WidgetFeed
