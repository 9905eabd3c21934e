// One duplicate search, as the Duplicates page runs it, for bench/dups.sh and
// the tests that need a scan in a process of its own. Prints each set, the
// kept copy first, one "path" line per copy and an empty line after the set.
//   vantoro-dups [--min BYTES] [--keep POLICY] [--io] FOLDER
// --io adds "rchar N" on standard error: the bytes the scan itself read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "VantoroKit/Duplicates/DupScanner.h"

namespace {

long long rchar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = -1;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t minSize = 0;
  DupKeep keep = DupKeep::oldest;
  bool io = false;
  const char* root = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--min") && i + 1 < argc) {
      minSize = std::atoll(argv[++i]);
    } else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) {
      auto k = DupKeepText::parse(argv[++i]);
      if (!k) {
        std::fprintf(stderr, "unknown keep policy %s\n", argv[i]);
        return 2;
      }
      keep = *k;
    } else if (!std::strcmp(argv[i], "--io")) {
      io = true;
    } else {
      root = argv[i];
    }
  }
  if (!root) {
    std::fprintf(stderr, "usage: vantoro-dups [--min BYTES] [--keep POLICY] [--io] FOLDER\n");
    return 2;
  }
  const long long before = io ? rchar() : 0;
  const std::vector<DupGroup> sets = DupScanner::scan(root, minSize, keep);
  const long long after = io ? rchar() : 0;
  for (const DupGroup& g : sets) {
    for (const FileItem& f : g.files) std::printf("%s\n", f.url.c_str());
    std::printf("\n");
  }
  if (io) std::fprintf(stderr, "rchar %lld\n", after - before);
  return 0;
}
