#include "Platform/Text/DateText.h"

#include <locale.h>
#include <clocale>
#include <ctime>

namespace DateText {
namespace {

std::string format(std::chrono::system_clock::time_point t, const char* pattern) {
  time_t secs = std::chrono::system_clock::to_time_t(t);
  tm local{};
  if (!localtime_r(&secs, &local)) return {};
  char buf[128];
  // The user's month names without touching the process-wide locale.
  locale_t loc = newlocale(LC_TIME_MASK, "", nullptr);
  if (!loc) loc = newlocale(LC_TIME_MASK, "C", nullptr);
  size_t n = loc ? strftime_l(buf, sizeof buf, pattern, &local, loc) : strftime(buf, sizeof buf, pattern, &local);
  if (loc) freelocale(loc);
  return std::string(buf, n);
}

}  // namespace

std::string abbreviated(std::chrono::system_clock::time_point t) { return format(t, "%b %-d, %Y"); }

std::string monthYear(std::chrono::system_clock::time_point t) { return format(t, "%b %Y"); }

}  // namespace DateText
