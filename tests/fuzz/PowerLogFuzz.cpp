// libFuzzer target: the readers of the sleep log on any bytes, as exported
// journal entries and as a charge history at once, through to the night and
// the holders. Whatever they hold, reading must not crash or read out of
// bounds, and a night found must end after it began.
#include <cstdint>
#include <string_view>

#include "Platform/System/ChargeHistory.h"
#include "Platform/System/Journal.h"
#include "VantoroKit/Sleep/SleepJournal.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto entries = Journal::parseExport(bytes);
  auto charges = ChargeHistory::parse(bytes);
  auto events = SleepJournal::events(entries, charges);
  auto noApps = [](const std::string&) { return std::optional<std::string>(); };
  auto night = SleepLog::lastSleep(events, 0, noApps);
  if (night) check(night->end >= night->start);
  SleepLog::keptAwake(events, 0, 0, SleepJournal::held({}, events, 1e10));
  return 0;
}
