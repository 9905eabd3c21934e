// The age filter of the Large & Old Files tool: how long a file must have
// gone unused to be listed. A plain value; the functions are pure.
#pragma once

#include <array>
#include <chrono>
#include <optional>

// The raw value is a whole number of days.
enum class FileAge : int { any = 0, months6 = 180, year1 = 365, years2 = 730 };

namespace FileAges {

using Date = std::chrono::system_clock::time_point;

// Every case in declared order (the page's order).
inline constexpr std::array<FileAge, 4> all = {FileAge::any, FileAge::months6, FileAge::year1, FileAge::years2};

inline int raw(FileAge age) { return static_cast<int>(age); }

// The case of exactly 0, 180, 365 or 730 days; nothing for any other number.
std::optional<FileAge> fromRaw(int days);

// `now` moved back by the case's days of 86,400 seconds; nothing for `any`
// (no age filter).
std::optional<Date> cutoff(FileAge age, Date now);

// Whether a file last used at `lastUsed` counts as old for `cutoff`: its
// date, or the distant past when none is known, lies strictly before it.
bool isOld(std::optional<Date> lastUsed, Date cutoff);

}  // namespace FileAges
