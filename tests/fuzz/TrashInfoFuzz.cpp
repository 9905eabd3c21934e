// libFuzzer target: the reader of a ".trashinfo" record's DeletionDate on any
// bytes, in a zone with daylight saving. Whatever the record holds, reading
// must not crash or read out of bounds, and a date read must lie within the
// four-digit years it was written with (a day either way for the zone).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/Files/Trash.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "Europe/Berlin", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view record(reinterpret_cast<const char*>(data), size);
  if (auto date = Trash::recordDeletionDate(record)) {
    constexpr int64_t kYear0 = -62167219200, kYear10000 = 253402300800, kDay = 86400;
    check(*date >= kYear0 - kDay && *date < kYear10000 + kDay);
    check(record.find("DeletionDate") != std::string_view::npos);
  }
  return 0;
}
