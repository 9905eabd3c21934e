// Builds the Auto Clean plan of $HOME's Downloads alone (untouched for 90
// days, with the clock 100 days on, so every child was "added" long ago) and
// prints what it holds, for bench/autoclean_plan.sh.
#include <chrono>
#include <cstdio>

#include "VantoroKit/AutoClean/AutoCleaner.h"

int main() {
  AutoCleaner::Settings s;
  s.junk = false;
  s.downloads = true;
  s.downloadsDays = 90;
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() + 100 * 86400.0;
  const AutoCleaner::Plan plan = AutoCleaner::plan(s, now, {});
  std::printf("%zu items, %lld bytes\n", plan.downloads.size(), static_cast<long long>(plan.total()));
  return 0;
}
