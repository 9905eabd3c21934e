// libFuzzer target: the "hashes.plist" reader on any bytes. Whatever the file
// holds, reading must not crash, read out of bounds or take memory beyond a
// small multiple of its size; and what it accepts must write back to a file
// that reads again to the same entries.
#include <cstdint>
#include <string>
#include <string_view>

#include "VantoroKit/Core/HashCache.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  HashCache cache(bytes);
  check(cache.size() <= size);
  const std::string again = cache.encoded();
  HashCache read(again);
  // Entries whose path is not UTF-8 are not written; the rest come back unchanged.
  check(read.size() <= cache.size());
  check(read.encoded() == again);
  return 0;
}
