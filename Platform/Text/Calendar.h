// Calendar days and weeks: the instant at which the day holding a given
// instant starts, and the fields of a date.
//
// Stand-in for the platform calendar, reduced to what the callers ask of it.
// current() follows the process's time zone (TZ, else /etc/localtime) with its
// daylight-saving rules, and the locale's calendar and week rules (ICU, from
// LANG and the like); fixedOffset() is a zone at a constant distance from
// UTC with the locale's week rules; withWeeks() also fixes the week rules.
// A plain value; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

class Calendar {
 public:
  static Calendar current() { return Calendar(std::nullopt); }
  static Calendar fixedOffset(int secondsEastOfUTC) { return Calendar(secondsEastOfUTC); }
  // `firstWeekday` 1 is Sunday, 2 Monday...; `minimalDays` (1 to 7) a first
  // week of the year must hold. Gregorian.
  static Calendar withWeeks(int firstWeekday, int minimalDays, int secondsEastOfUTC) {
    Calendar c(secondsEastOfUTC);
    c.weeks_ = Weeks{firstWeekday, minimalDays};
    return c;
  }

  // The fields of the date `secondsSince1970`; a field that cannot be had is 0.
  struct Fields {
    int year = 0, month = 0, day = 0;  // month 1 to 12
    int yearForWeekOfYear = 0, weekOfYear = 0;
    bool operator==(const Fields&) const = default;
  };
  Fields fields(double secondsSince1970) const;

  // Seconds since 1970 of the local midnight that begins the day of `secondsSince1970`.
  int64_t startOfDay(int64_t secondsSince1970) const;

  // Seconds since 1970 of "yyyy-MM-dd HH:mm:ss" read as UTC, any one character
  // standing between date and time; absent when a field is not all digits or
  // lies out of its range.
  static std::optional<int64_t> utc(std::string_view text);
  // The same text read as local time in the process's zone; a time that
  // daylight saving skips or repeats is placed by the zone's rules.
  static std::optional<int64_t> local(std::string_view text);

  // `secondsSince1970` plus `count` days, weeks or months in this calendar's
  // zone: the wall-clock time is kept across daylight saving, and a day that
  // the new month lacks is clamped to its last day (31 January plus a month
  // is the last day of February). std::nullopt when the result is no date.
  enum class Unit { day, week, month };
  std::optional<double> adding(Unit unit, int count, double secondsSince1970) const;

 private:
  explicit Calendar(std::optional<int> offset) : offset_(offset) {}
  struct Weeks {
    int firstWeekday, minimalDays;
  };
  std::optional<int> offset_;
  std::optional<Weeks> weeks_;  // absent: the locale's
};
