// Lists the apps of Linux of the home folder of the moment (AppImages with
// their desktop entries, measured; Flatpak apps from the flatpak on PATH), as
// the Uninstaller's first load does, and prints how many and their bytes.
#include <cstdio>

#include "VantoroKit/Uninstaller/AppScanner.h"

int main() {
  int64_t bytes = 0;
  const auto apps = AppScanner::linuxApps();
  for (const AppEntry& a : apps) bytes += a.size;
  std::printf("%zu apps, %lld bytes\n", apps.size(), static_cast<long long>(bytes));
  return 0;
}
