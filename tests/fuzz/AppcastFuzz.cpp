// libFuzzer target: the appcast reader on any bytes. It must not crash or
// read out of bounds, every release it keeps must have an address and a
// version, and the release it offers must be one of them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "VantoroKit/Updates/Appcast.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<AppcastItem> items = readAppcast(bytes);
  for (const AppcastItem& i : items) check(i.url && !i.version.empty());
  for (const char* os : {"12", "Debian GNU/Linux 12 (bookworm)", ""}) {
    auto chosen = AppcastParser::newest(items, osNumber(os));
    if (chosen) {
      check(!chosen->channel);
      bool found = false;
      for (const AppcastItem& i : items) found |= i == *chosen;
      check(found);
    }
  }
  return 0;
}
