// libFuzzer target: the reader of the desktop's recently-used list and its
// dates, on any bytes. It must not crash or read out of bounds; every path
// it keeps is absolute, and every date lies in the years it accepts.
#include <chrono>
#include <cstdint>
#include <string_view>

#include "Platform/Files/RecentlyUsed.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

bool plausible(RecentlyUsed::Date d) {
  using namespace std::chrono;
  const auto s = duration_cast<seconds>(d.time_since_epoch()).count();
  return s >= -2209075200LL && s <= 7289740800LL;  // 1899-12-31 to 2201-01-02 (offsets included)
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const auto& [path, when] : RecentlyUsed::parse(bytes)) {
    check(!path.empty() && path[0] == '/');
    check(plausible(when));
  }
  if (auto d = RecentlyUsed::date(bytes.substr(0, 64))) check(plausible(*d));
  return 0;
}
