// Runs one junk scan of $HOME and prints the bytes it found.
#include <cstdio>

#include "VantoroKit/Junk/JunkScanner.h"

int main() {
  int64_t bytes = 0;
  size_t items = 0;
  for (const JunkCategory& c : JunkScanner::scan()) {
    for (const FileItem& it : c.items) bytes += it.size;
    items += c.items.size();
  }
  std::printf("%zu items, %lld bytes\n", items, static_cast<long long>(bytes));
  return 0;
}
