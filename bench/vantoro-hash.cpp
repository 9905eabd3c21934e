// Prints FS::hash of a file like sha256sum does: "DIGEST  PATH".
//
// usage: vantoro-hash FILE [LIMIT [TAIL]]
#include <cstdio>
#include <cstdlib>

#include "VantoroKit/Core/FS.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s FILE [LIMIT [TAIL]]\n", argv[0]);
    return 2;
  }
  std::optional<int64_t> limit;
  if (argc > 2 && argv[2][0] != '-') limit = std::atoll(argv[2]);
  int64_t tail = argc > 3 ? std::atoll(argv[3]) : 0;
  auto digest = FS::hash(argv[1], limit, tail);
  if (!digest) return 1;
  std::printf("%s  %s\n", digest->c_str(), argv[1]);
  return 0;
}
