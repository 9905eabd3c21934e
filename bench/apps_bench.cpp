// Lists and measures the application bundles of the folders given, as the
// Uninstaller's first load does, and prints how many and their bytes.
#include <cstdio>
#include <string>
#include <vector>

#include "VantoroKit/Uninstaller/AppScanner.h"

int main(int argc, char** argv) {
  std::vector<std::string> roots(argv + 1, argv + argc);
  if (roots.empty()) roots = AppScanner::defaultRoots();
  int64_t bytes = 0;
  const auto apps = AppScanner::apps(roots);
  for (const AppEntry& a : apps) bytes += a.size;
  std::printf("%zu apps, %lld bytes\n", apps.size(), static_cast<long long>(bytes));
  return 0;
}
