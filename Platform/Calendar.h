// Calendar days: the instant at which the day holding a given instant starts.
//
// Stand-in for the platform calendar, reduced to what the callers ask of it.
// current() follows the process's time zone (TZ, else /etc/localtime) with its
// daylight-saving rules; fixedOffset() is a zone at a constant distance from
// UTC. A plain value; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

class Calendar {
 public:
  static Calendar current() { return Calendar(std::nullopt); }
  static Calendar fixedOffset(int secondsEastOfUTC) { return Calendar(secondsEastOfUTC); }

  // Seconds since 1970 of the local midnight that begins the day of `secondsSince1970`.
  int64_t startOfDay(int64_t secondsSince1970) const;

  // Seconds since 1970 of "yyyy-MM-dd HH:mm:ss" read as UTC, any one character
  // standing between date and time; absent when a field is not all digits or
  // lies out of its range.
  static std::optional<int64_t> utc(std::string_view text);

 private:
  explicit Calendar(std::optional<int> offset) : offset_(offset) {}
  std::optional<int> offset_;
};
