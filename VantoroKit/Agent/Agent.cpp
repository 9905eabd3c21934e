#include "VantoroKit/Agent/Agent.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <variant>

#include "Platform/Services/Background.h"
#include "Platform/Services/Settings.h"
#include "Platform/Text/ByteCountFormatter.h"
#include "Platform/Text/Calendar.h"
#include "Platform/Text/Text.h"
#include "Platform/Text/Words.h"
#include "PlimsekKit/Notify.h"
#include "VantoroKit/Agent/AgentJobs.h"
#include "VantoroKit/Agent/LoginItemWatch.h"
#include "VantoroKit/AutoClean/AutoCleaner.h"
#include "VantoroKit/Core/Checked.h"
#include "VantoroKit/Health/HealthHistory.h"
#include "VantoroKit/Junk/JunkScanner.h"
#include "VantoroKit/Junk/SafeJunk.h"
#include "VantoroKit/Widget/WidgetFeed.h"

namespace Agent {
namespace {

constexpr int64_t kGB = 1'000'000'000;

// Runs `work` on a thread of lowered priority and waits for its result, so
// a long measurement or clean leaves the machine to what the user does meanwhile.
template <class Work>
auto lowered(Work work) -> decltype(work()) {
  std::promise<decltype(work())> result;
  auto future = result.get_future();
  Background::run([&] {
    try {
      result.set_value(work());
    } catch (...) {
      result.set_exception(std::current_exception());
    }
  });
  return future.get();
}

std::string sizeText(int64_t bytes) {
  return ByteCountFormatter::string(bytes, ByteCountFormatter::Style::file, false);
}

// An array of texts; absent when the key is absent or holds anything else.
std::optional<std::vector<std::string>> storedList(const Settings& d, const std::string& key) {
  std::optional<SettingsValue> v = d.get(key);
  if (!v) return std::nullopt;
  if (const auto* list = std::get_if<std::vector<std::string>>(&v->value)) return *list;
  return std::nullopt;
}

// Fires once per episode: the latch holds the alarm silent until its clear condition has held.
void alarm(Settings& d, const Services& s, const char* latch, bool clear, bool raise, const std::string& title,
           const std::string& body) {
  if (clear) {
    d.remove(latch);
  } else if (raise && !d.getBool(latch, false)) {
    d.set(latch, true);
    // Not shown: tried again on the next run while the condition lasts.
    if (!s.notify(title, body)) d.remove(latch);
  }
}

void lowDisk(Settings& d, const Services& s) {
  const FS::VolumeStats stats = s.volume();
  int64_t gb = kDefaultLowDiskGB;
  if (std::optional<SettingsValue> v = d.get(kWarnLowDiskGB))
    if (const int64_t* n = std::get_if<int64_t>(&v->value)) gb = *n;
  // Unreadable figures say nothing about the disk: the latch stays as it is.
  if (stats.total <= 0) return;
  const int64_t threshold = saturatingMul(gb, kGB);
  const int64_t clearLevel = saturatingAdd(threshold, kGB);
  alarm(d, s, "agent.alarm.lowDisk", stats.free > clearLevel, stats.free < threshold, "Your disk is almost full",
        "Only " + sizeText(stats.free) + Words::say(" free on Macintosh HD. Open Vantoro to make room."));
}

void batteryWorn(Settings& d, const Services& s, const std::optional<BatteryDetails>& battery) {
  // No battery, no capacity figures, or a figure that is no number: nothing to judge.
  if (!battery || !battery->health || !std::isfinite(*battery->health)) return;
  const double h = *battery->health;
  alarm(d, s, "agent.alarm.batteryWorn", h >= 0.82, h < 0.8, "Your battery is worn",
        "It holds " + std::to_string(std::lround(h * 100)) + "% of what it did new. Under 80% counts as worn.");
}

void diskHealth(Settings& d, const Services& s, const std::optional<DiskHealth>& disk) {
  if (!disk) return;
  const bool failing = disk->failing();
  alarm(d, s, "agent.alarm.diskHealth", !failing, failing, "Your disk reports a problem",
        "Its self-check says " + disk->smart + ". Back up now, and have it checked.");
}

void leftovers(Settings& d, const Services& s) {
  const InstalledSoftware::Snapshot software = s.installedSoftware();
  const std::set<std::string> installed = s.installedIDs(software);
  const std::set<std::string> removedNow = s.removedSoftware(software);
  if (std::optional<std::vector<std::string>> stored = storedList(d, kInstalledApps)) {
    std::optional<std::set<std::string>> before;
    if (std::optional<std::vector<std::string>> known = storedList(d, kRemovedSoftware))
      before.emplace(known->begin(), known->end());
    std::set<std::string> removed;
    // An app the last check knew as removed already (an entry whose program
    // had gone, once also counted as installed) is no news.
    for (const std::string& id : *stored)
      if (!installed.count(id) && !(before && before->count(id))) removed.insert(id);
    // Software the system's records show removed since the last check (a
    // package removed with apt, an entry whose program went) names groups of
    // its own; none is new on the first check that keeps this list.
    if (before) {
      for (const std::string& id : removedNow)
        if (!before->count(id)) removed.insert(id);
    }
    if (!removed.empty()) {
      std::vector<LeftoverGroup> groups;
      for (LeftoverGroup& g : s.leftovers(installed, software))
        if (removed.count(Text::lowercased(g.id))) groups.push_back(std::move(g));
      int64_t total = 0;
      for (const LeftoverGroup& g : groups)
        for (const FileItem& item : g.items) total = saturatingAdd(total, item.size);
      if (!groups.empty() && total > kLeftoversFloor) {
        const std::string who = groups.size() == 1 ? groups.front().name() + " left " : "Removed apps left ";
        s.notify(who + sizeText(total) + " behind", "Open Vantoro → Applications → Leftovers to clear it.");
      }
    }
  }
  d.set(kInstalledApps, std::vector<std::string>(installed.begin(), installed.end()));
  d.set(kRemovedSoftware, std::vector<std::string>(removedNow.begin(), removedNow.end()));
}

void loginItems(Settings& d, const Services& s) {
  const std::set<std::string> now = s.loginItems();
  std::optional<std::set<std::string>> before;
  if (std::optional<std::vector<std::string>> stored = storedList(d, kLoginItems))
    before.emplace(stored->begin(), stored->end());
  // A std::set is already in code-point order for UTF-8 text.
  // A service and the timer that starts it are one job.
  const std::set<std::string> added = LoginItemWatch::jobs(LoginItemWatch::added(before, now), now);
  if (!added.empty()) {
    const std::string title = added.size() == 1
                                  ? LoginItemWatch::name(*added.begin()) + Words::say(" now starts with your Mac")
                                  : std::to_string(added.size()) + Words::say(" new items start with your Mac");
    s.notify(title, "Open Vantoro → Startup & Security → Startup to see what they are.");
  }
  d.set(kLoginItems, std::vector<std::string>(now.begin(), now.end()));
}

void scheduledClean(Settings& d, const Services& s) {
  // A clean skipped for the lock (another one ran) writes nothing and says
  // nothing: the stored figure is an earlier clean's, not this pass's.
  const std::optional<int64_t> freed = lowered([&] { return AutoCleaner::pass(d, s.now, s.cleanJunk); });
  if (std::optional<AutoCleaner::Notice> n = AutoCleaner::notice(freed)) s.notify(n->title, n->body);
}

void updates(const Services& s) {
  const size_t n = Updates::check(s.updates()).result.updates.size();
  if (n > 0)
    s.notify(std::to_string(n) + " app update" + (n == 1 ? "" : "s") + " available",
             "Open Vantoro → Applications → App Updates to see them.");
}

void widget(Settings& d, const Services& s, bool cleaned, double now, const std::optional<BatteryDetails>& battery,
            const std::optional<DiskHealth>& disk) {
  const std::optional<double> health = battery ? battery->health : std::nullopt;
  if (!cleaned && now - d.getDouble(kJunkMeasured, 0) <= kJunkMeasureAge) {
    s.widget(std::nullopt, health, disk);
    return;
  }
  const int64_t junk = lowered([&] {
    int64_t sum = 0;
    for (const FileItem& item : SafeJunk::items(s.junk())) sum = saturatingAdd(sum, item.size);
    return sum;
  });
  d.set(kJunkMeasured, s.now());
  s.widget(junk, health, disk);
}

}  // namespace

Services Services::standard() {
  Services s;
  s.now = [] { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); };
  s.battery = [] { return HealthProbe::battery(); };
  s.volume = [] { return FS::volumeStats(FS::wholeDisk); };
  s.disk = [] { return HealthProbe::disk("/", HealthProbe::smartctlPath, "", HealthProbe::helperReading()); };
  s.installedSoftware = [] { return InstalledSoftware::Snapshot::read(); };
  s.installedIDs = [](Installed software) {
    std::set<std::string> out;
    for (const std::string& id : Leftovers::installedIDs(Leftovers::defaultRoots(), software))
      out.insert(Text::lowercased(id));
    return out;
  };
  s.removedSoftware = [](Installed software) {
    std::set<std::string> out;
    for (const Leftovers::RemovedApp& app : Leftovers::removedApps(software)) out.insert(Text::lowercased(app.id));
    return out;
  };
  // The Leftovers page's own call, so the notice counts what the page lists.
  s.leftovers = [](const std::set<std::string>& installed, Installed software) {
    return Leftovers::find(FS::home() + "/Library", installed, software);
  };
  s.loginItems = [] { return LoginItemWatch::current(); };
  s.cleanJunk = [] { return JunkScanner::scan(); };
  s.updates = [] { return UpdatesServices::standard(); };
  s.junk = [] { return JunkScanner::scan(); };
  s.widget = [](std::optional<int64_t> junk, std::optional<double> battery, const std::optional<DiskHealth>& disk) {
    WidgetFeed::update(junk, battery, disk);
  };
  s.notify = [](const std::string& title, const std::string& body) { return Notify::send(title, body); };
  return s;
}

void run() { run(Services::standard()); }

void run(const Services& s) {
  Settings& d = Settings::standard();
  const double now = s.now();
  const Calendar calendar = Calendar::current();

  // Due jobs, then the latches of alarms switched off.
  const bool historyDue = HealthHistory::shared().due(static_cast<int64_t>(now), calendar);
  const std::set<AgentJob> due = AgentJobs::due(now, d, historyDue, calendar);
  for (const std::string& latch : latchesToClear(due)) d.remove(latch);
  auto isDue = [&](AgentJob job) { return due.count(job) > 0; };

  std::optional<BatteryDetails> battery;
  if (isDue(AgentJob::history) || isDue(AgentJob::batteryWorn)) battery = s.battery();
  if (isDue(AgentJob::history) && battery)
    HealthHistory::shared().record(*battery, static_cast<int64_t>(now), calendar);

  if (isDue(AgentJob::lowDisk)) lowDisk(d, s);
  if (isDue(AgentJob::batteryWorn)) batteryWorn(d, s, battery);
  std::optional<DiskHealth> disk;
  if (isDue(AgentJob::diskHealth)) {
    disk = s.disk();
    diskHealth(d, s, disk);
  }
  if (isDue(AgentJob::leftovers)) leftovers(d, s);
  if (isDue(AgentJob::loginItems)) loginItems(d, s);
  if (isDue(AgentJob::autoClean)) scheduledClean(d, s);
  if (isDue(AgentJob::updates)) updates(s);
  widget(d, s, isDue(AgentJob::autoClean), s.now(), battery, disk);
  // Every change above is already in the file: the settings domain writes as it goes.
}

}  // namespace Agent
