// Prints the allocated size of a tree as Parallel::allocatedSize measures it,
// and the number of entries it listed: "BYTES<TAB>ENTRIES".
//
// usage: vantoro-du DIR
#include <cstdio>

#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/ScanCounter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  ScanCounter counter;
  long long bytes = Parallel::allocatedSize(argv[1], &counter);
  std::printf("%lld\t%lld\n", bytes, (long long)counter.snapshot().files);
  return 0;
}
