// libFuzzer target: the cleaning history's file reader (nlohmann/json). Any
// text: no crash, no undefined conversion of a date; the entries it accepts
// are written and read back with the same paths, ids and identities.
#include <cstdint>
#include <string_view>

#include "VantoroKit/Core/History.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto entries = History::decode(text);
  if (!entries) return 0;
  const auto again = History::decode(History::encode(*entries));
  check(again && again->size() == entries->size());
  for (size_t i = 0; i < entries->size(); ++i) {
    const HistoryEntry& a = (*entries)[i];
    const HistoryEntry& b = (*again)[i];
    check(a.id == b.id && a.session == b.session && a.size == b.size && a.root == b.root);
    check(a.original == b.original && a.trashed == b.trashed && a.restoredTo == b.restoredTo);
    check(a.fileID == b.fileID);
  }
  return 0;
}
