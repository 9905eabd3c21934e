// libFuzzer target: Docker's disk-usage listing (one JSON object per line).
// Any text: no crash, never more rows than lines, no negative size.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "VantoroKit/Developer/Docker.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto rows = Docker::parseDF(text);
  check(rows.size() <= static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  for (const DockerUsage& u : rows) {
    check(u.size >= 0 && u.reclaimable >= 0);
    if (auto p = Docker::prune(u.type)) check(p->args.back() == "-f");
  }
  return 0;
}
