#include "Platform/Calendar.h"

#include <time.h>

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
