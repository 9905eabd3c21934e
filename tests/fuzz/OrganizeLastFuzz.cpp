// libFuzzer target: the organizer's last-run file. Any text: no crash, and
// whatever reads as moves is written and read back as the same moves.
#include <cstdint>
#include <string_view>

#include "VantoroKit/Organizer/Organizer.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto moves = Organizer::decode(text);
  if (!moves) return 0;
  const std::string again = Organizer::encode(*moves);
  check(Organizer::decode(again) == moves);
  return 0;
}
