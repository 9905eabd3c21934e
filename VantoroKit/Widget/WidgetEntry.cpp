#include "VantoroKit/Widget/WidgetEntry.h"

#include <chrono>

#include "VantoroKit/Core/FS.h"

namespace VantoroWidget {

const char* name(Family family) { return family == Family::small ? "small" : "medium"; }

std::optional<Family> family(std::string_view name) {
  for (Family f : kSupportedFamilies)
    if (name == VantoroWidget::name(f)) return f;
  return std::nullopt;
}

double currentDate() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Entry Entry::at(double date, const std::string& volume, const std::optional<std::string>& container) {
  Entry e;
  e.date = date;
  // Unreadable figures are zeros, which the view shows as neither full nor low.
  const FS::VolumeStats stats = FS::volumeStats(volume);
  e.total = stats.total;
  e.free = stats.free;
  if (container) e.snapshot = WidgetSnapshot::read(*container);
  return e;
}

Entry Entry::now() { return at(currentDate(), "/", WidgetSnapshot::container()); }

namespace Provider {

Entry placeholder(double now) {
  Entry e;
  e.date = now;
  e.total = 1'000'000'000'000;
  e.free = 320'000'000'000;
  return e;
}

Entry snapshot() { return Entry::now(); }

Timeline timeline(double now) {
  Timeline t;
  t.entries.push_back(Entry::at(now, "/", WidgetSnapshot::container()));
  t.reloadAfter = now + kRenewal;
  return t;
}

Timeline timeline() { return timeline(currentDate()); }

}  // namespace Provider

}  // namespace VantoroWidget
