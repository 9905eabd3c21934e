// Runs one junk scan of $HOME and prints the bytes it found; with --list, also
// one line per item: its category, "x" when ticked, its size and its path,
// tab-separated (for measuring what a scan finds in a home).
#include <cstdio>
#include <cstring>

#include "VantoroKit/Junk/JunkScanner.h"

int main(int argc, char** argv) {
  const bool list = argc > 1 && std::strcmp(argv[1], "--list") == 0;
  int64_t bytes = 0;
  size_t items = 0;
  for (const JunkCategory& c : JunkScanner::scan()) {
    for (const FileItem& it : c.items) {
      bytes += it.size;
      if (list)
        std::printf("%s\t%s\t%lld\t%s\n", c.name.c_str(), it.selected ? "x" : "-", static_cast<long long>(it.size),
                    it.url.c_str());
    }
    items += c.items.size();
  }
  std::printf("%zu items, %lld bytes\n", items, static_cast<long long>(bytes));
  return 0;
}
