#include "Platform/Text/Calendar.h"

#include <time.h>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <memory>

Calendar::Fields Calendar::fields(double t) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone* zone =
      offset_ ? new icu::SimpleTimeZone(*offset_ * 1000, icu::UnicodeString(u"fixed")) : icu::TimeZone::createDefault();
  std::unique_ptr<icu::Calendar> c(weeks_ ? new icu::GregorianCalendar(zone, status)
                                          : icu::Calendar::createInstance(zone, icu::Locale::getDefault(), status));
  if (!c || U_FAILURE(status)) return {};
  if (weeks_) {
    c->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(weeks_->firstWeekday));
    c->setMinimalDaysInFirstWeek(static_cast<uint8_t>(weeks_->minimalDays));
  }
  c->setTime(t * 1000.0, status);
  if (U_FAILURE(status)) return {};
  auto get = [&](UCalendarDateFields f, int add = 0) {
    UErrorCode s = U_ZERO_ERROR;
    int v = c->get(f, s);
    return U_FAILURE(s) ? 0 : v + add;
  };
  return {get(UCAL_YEAR), get(UCAL_MONTH, 1), get(UCAL_DATE), get(UCAL_YEAR_WOY), get(UCAL_WEEK_OF_YEAR)};
}

int64_t Calendar::startOfDay(int64_t t) const {
  if (offset_) {
    int64_t local = t + *offset_;
    int64_t day = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    return day * 86400 - *offset_;
  }
  time_t tt = static_cast<time_t>(t);
  tm parts{};
  if (!localtime_r(&tt, &parts)) return t;
  parts.tm_hour = 0;
  parts.tm_min = 0;
  parts.tm_sec = 0;
  parts.tm_isdst = -1;  // let the zone's rules decide for midnight
  time_t start = mktime(&parts);
  return start == static_cast<time_t>(-1) ? t : static_cast<int64_t>(start);
}

namespace {

// The fields of "yyyy-MM-dd HH:mm:ss" (any one character between date and time).
std::optional<tm> parseFields(std::string_view s) {
  static constexpr std::string_view kShape = "dddd-dd-dd?dd:dd:dd";
  if (s.size() != kShape.size()) return std::nullopt;
  for (size_t i = 0; i < kShape.size(); ++i) {
    bool ok = kShape[i] == 'd' ? s[i] >= '0' && s[i] <= '9' : kShape[i] == '?' || s[i] == kShape[i];
    if (!ok) return std::nullopt;
  }
  auto num = [&](size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  tm parts{};
  parts.tm_year = num(0, 4) - 1900;
  parts.tm_mon = num(5, 2) - 1;
  parts.tm_mday = num(8, 2);
  parts.tm_hour = num(11, 2);
  parts.tm_min = num(14, 2);
  parts.tm_sec = num(17, 2);
  if (parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 ||
      parts.tm_min > 59 || parts.tm_sec > 59)
    return std::nullopt;
  return parts;
}

int daysInMonth(int year, int month0) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month0 == 1 && leap ? 29 : kDays[month0];
}

}  // namespace

std::optional<int64_t> Calendar::utc(std::string_view s) {
  std::optional<tm> parts = parseFields(s);
  if (!parts) return std::nullopt;
  return static_cast<int64_t>(timegm(&*parts));
}

std::optional<int64_t> Calendar::local(std::string_view s) {
  std::optional<tm> parts = parseFields(s);
  if (!parts) return std::nullopt;
  parts->tm_isdst = -1;  // the zone's rules decide
  errno = 0;
  time_t t = mktime(&*parts);
  // -1 is also one second before 1970: only errno tells them apart.
  if (t == static_cast<time_t>(-1) && errno != 0) return std::nullopt;
  return static_cast<int64_t>(t);
}

std::optional<double> Calendar::adding(Unit unit, int count, double t) const {
  if (!std::isfinite(t) || std::fabs(t) > 1e15) return std::nullopt;
  const double whole = std::floor(t);
  const time_t base = static_cast<time_t>(whole);
  const int64_t shift = offset_.value_or(0);
  tm parts{};
  const time_t shifted = base + shift;
  if (!(offset_ ? gmtime_r(&shifted, &parts) : localtime_r(&base, &parts))) return std::nullopt;
  switch (unit) {
    case Unit::day:
      parts.tm_mday += count;
      break;
    case Unit::week:
      parts.tm_mday += 7 * count;
      break;
    case Unit::month: {
      // mktime would carry a day the month lacks into the next month.
      const int64_t months = int64_t{parts.tm_year} * 12 + parts.tm_mon + count;
      const int64_t year = months >= 0 ? months / 12 : (months - 11) / 12;
      if (year < INT_MIN || year > INT_MAX - 1900) return std::nullopt;
      parts.tm_year = static_cast<int>(year);
      parts.tm_mon = static_cast<int>(months - year * 12);
      parts.tm_mday = std::min(parts.tm_mday, daysInMonth(parts.tm_year + 1900, parts.tm_mon));
      break;
    }
  }
  time_t out;
  if (offset_) {
    out = timegm(&parts);
    if (out == static_cast<time_t>(-1)) return std::nullopt;
    out -= shift;
  } else {
    parts.tm_isdst = -1;  // the wall-clock time, whatever the offset on that day
    errno = 0;
    out = mktime(&parts);
    if (out == static_cast<time_t>(-1) && errno != 0) return std::nullopt;
  }
  return static_cast<double>(out) + (t - whole);
}
