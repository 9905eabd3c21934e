// The Developer page's Homebrew load with the brew at argv[1]: the three
// listings and the size of every package folder. Prints how many packages
// and their bytes.
#include <cstdio>

#include "VantoroKit/Developer/Brew.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: brew_load_bench BREW\n");
    return 2;
  }
  const Brew::Inventory inv = Brew::load(argv[1]);
  int64_t bytes = 0;
  for (const BrewPackage& p : inv.packages) bytes += p.size;
  std::printf("%zu packages, %lld bytes, %lld to clean up, %zu unneeded\n", inv.packages.size(),
              static_cast<long long>(bytes), static_cast<long long>(inv.cleanup.bytes), inv.unneeded.size());
  return 0;
}
