// Rules of the clean that runs without asking: the schedules, the downloads
// still being written and the old items of a folder (the safe junk is Junk's
// rule, SafeJunk).
// Stateless; callable from any thread. Nothing here removes anything.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Platform/Text/Calendar.h"
#include "VantoroKit/Core/FileItem.h"

namespace AutoCleanRules {

// ---- Schedules

enum class Frequency { daily, weekly, monthly };
// In the order the page offers them.
inline constexpr std::array<Frequency, 3> allFrequencies{Frequency::daily, Frequency::weekly, Frequency::monthly};
// "daily", "weekly", "monthly": the stored text and the identifier.
std::string_view rawValue(Frequency f);
// The case whose raw value is exactly `raw` (case-sensitive); none otherwise.
std::optional<Frequency> frequency(std::string_view raw);
// What one period adds to the last run, in calendar terms.
Calendar::Unit period(Frequency f);

// ---- Old items

// Lower-case extensions of downloads still being written: "download",
// "crdownload", "part", "partial", "opdownload", "tmp".
const std::unordered_set<std::string>& partial();

// The direct children of `folder` (paths, in listing order) that were put
// there at least `days` × 86400 seconds before `now` (seconds since 1970),
// leaving out hidden names (starting with "."), names whose extension in any
// case is in partial(), and items without an added date (Files::addedDate).
// With `untouched`, also the items whose newest modification below them, or
// later use (LargeFiles::lastUsed), is after the cutoff, and folders of more
// than 20,000 entries. An unreadable folder gives nothing. With `untouched`
// it may walk whole folders: call it off the main thread.
std::vector<std::string> old(const std::string& folder, int64_t days, double now, bool untouched);

}  // namespace AutoCleanRules
