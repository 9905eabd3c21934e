// The desktop's list of recently used files: the stand-in for the metadata
// store's last-used date of a file.
//
// Desktop apps record the files they open or save as bookmarks of an XBEL
// file (Places::recentlyUsed()). A bookmark's time of use is the latest of
// its "modified" and "visited" dates and the "modified" dates of the
// applications listed in it. Its href is a file URI; it is percent-decoded
// and compared with a path byte for byte (no Unicode normalisation).
//
// Caveats: the list holds only what desktop apps reported (a file opened from
// a terminal is not in it), and apps keep it short, so an old use may have
// dropped out of it. The access time is no substitute: any reader moves it
// (backups, indexers, thumbnailers) and relatime or noatime mounts keep it
// stale.
//
// Thread-safe. The parsed list is kept and read again only when the file's
// size or modification time changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Platform/Files/Places.h"

namespace RecentlyUsed {

using Date = std::chrono::system_clock::time_point;

// A list file larger than this gives no dates.
inline constexpr int64_t kMaxBytes = 64 << 20;

// The time of use of each local file the document lists, by path; a path
// listed twice keeps the later time. Bookmarks without a file URI or without
// a readable date are left out. Empty when the document is not well-formed
// XML or its root is not "xbel".
std::unordered_map<std::string, Date> parse(std::string_view xbel);

// An ISO 8601 date as the list writes it, "2024-03-05T10:20:30.123456Z":
// seconds optionally with a fraction, then "Z", an offset ("+02:00",
// "-0130") or nothing (read as UTC). Nothing for any other text or a year
// outside 1900 to 2200.
std::optional<Date> date(std::string_view text);

// The time of use of `path` in the list file `file`. Nothing when the path
// is not listed, or the file is missing, unreadable, larger than kMaxBytes
// or not a list.
std::optional<Date> lastUsed(const std::string& path, const std::string& file = Places::recentlyUsed());

}  // namespace RecentlyUsed
