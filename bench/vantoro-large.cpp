// One Large & Old Files search, or one verified move, for bench/large.sh.
//   vantoro-large find FOLDER MIN_BYTES   prints one path per file found, in index order
//   vantoro-large move FILE FOLDER        moves FILE into FOLDER as the page does
//                                         (across volumes: copied, checked, source to the Trash)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VantoroKit/LargeFiles/LargeFiles.h"
#include "VantoroKit/LargeFiles/LargeMover.h"

int main(int argc, char** argv) {
  if (argc == 4 && !std::strcmp(argv[1], "find")) {
    for (const FileItem& f : LargeFiles::find(argv[2], std::atoll(argv[3]))) std::printf("%s\n", f.url.c_str());
    return 0;
  }
  if (argc == 4 && !std::strcmp(argv[1], "move")) {
    FileItem f;
    f.url = argv[2];
    f.size = LargeMover::length(f.url).value_or(0);
    const LargeMover::Result r = LargeMover::move({f}, argv[3], nullptr);
    if (r.moved.size() != 1) {
      std::fprintf(stderr, "not moved (failed %zu, kept %zu)\n", r.failed.size(), r.kept.size());
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: %s find FOLDER MIN_BYTES | move FILE FOLDER\n", argv[0]);
  return 2;
}
