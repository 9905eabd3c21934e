#include "VantoroKit/Widget/WidgetFeed.h"

#include <chrono>

#include "Platform/Services/Settings.h"
#include "VantoroKit/Health/HealthHistory.h"
#include "VantoroShared/WidgetSnapshot.h"

namespace WidgetFeed {

void update(std::optional<int64_t> junk, std::optional<double> battery, const std::optional<DiskHealth>& disk) {
  auto folder = WidgetSnapshot::container();
  if (!folder) return;
  auto old = WidgetSnapshot::read(*folder);
  Settings& settings = Settings::standard();

  WidgetSnapshot next;
  next.junk = junk ? *junk : old ? old->junk : 0;
  double lastClean = settings.getDouble(kLastClean);
  if (lastClean > 0)
    next.lastClean = lastClean;
  else if (old)
    next.lastClean = old->lastClean;
  next.lastFreed = settings.getInt(kLastFreed);
  if (battery) {
    next.batteryHealth = battery;
  } else {
    auto history = HealthHistory::shared().load();
    if (!history.empty() && history.back().health)
      next.batteryHealth = history.back().health;
    else if (old)
      next.batteryHealth = old->batteryHealth;
  }
  if (disk) {
    next.diskStatus = disk->smart;
    next.diskFailing = disk->failing();
  } else if (old) {
    next.diskStatus = old->diskStatus;
    next.diskFailing = old->diskFailing;
  }
  next.updated = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  next.write(*folder);  // a failed write leaves the widget on its previous record
  // No widget system to ask for a reload on Linux: the widget program
  // watches the folder, so the replaced file is the request.
}

}  // namespace WidgetFeed
