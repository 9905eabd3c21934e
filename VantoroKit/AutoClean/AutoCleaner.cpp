/*
 * Carries out one clean from stored switches to recorded outcome. Settings are loaded with their
 * day counts clamped, a plan lists and measures what qualifies, and execute deletes old Trash
 * items for good before moving junk and downloads to the Trash. Both entry points take the same
 * process lock before planning, so two cleans never act on the same items at once. Only the full
 * pass stamps the last run, from which the next due date is computed; cleaning the safe junk alone
 * leaves the schedule where it was.
 */
#include "VantoroKit/AutoClean/AutoCleaner.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Platform/Files/Files.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/Trash.h"
#include "Platform/Services/Settings.h"
#include "Platform/Text/ByteCountFormatter.h"
#include "VantoroKit/AutoClean/ProcessLock.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/Core/LastClean.h"
#include "VantoroKit/Core/Trash.h"
#include "VantoroKit/Junk/SafeJunk.h"

namespace {

// The stored whole number; `fallback` when absent or of another type.
int64_t storedCount(const Settings& domain, const char* key, int64_t fallback) {
  std::optional<SettingsValue> v = domain.get(key);
  if (!v) return fallback;
  if (auto* i = std::get_if<int64_t>(&v->value)) return *i;
  // Accepts a double only if it is whole and within range, so the cast is exact: 90.0 reads as 90,
  // 90.5 as the fallback.
  if (auto* d = std::get_if<double>(&v->value); d && *d >= -1e15 && *d <= 1e15 && *d == std::floor(*d))
    return static_cast<int64_t>(*d);
  return fallback;
}

std::vector<FileItem> measured(const std::vector<std::string>& paths) {
  std::vector<FileItem> out;
  out.reserve(paths.size());
  for (const std::string& p : paths) {
    FileItem item;
    item.url = p;
    // A link never counts what it points at.
    item.size = Files::kind(p) == Files::Kind::link ? 0 : FS::size(p);
    item.selected = true;
    out.push_back(std::move(item));
  }
  return out;
}

std::string standardized(const std::string& path) {
  // Purely textual: "." and ".." are folded and doubled slashes merged, but links are not
  // resolved. Both sides of the comparison in execute go through this, so spelling differences do
  // not matter.
  std::string s = std::filesystem::path(path).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

AutoCleaner::Settings AutoCleaner::Settings::load(const ::Settings& domain) {
  Settings s;
  // Only a stored Boolean (or 0 and 1) turns the junk off; anything else reads as on.
  if (std::optional<SettingsValue> junk = domain.get(kJunk)) {
    if (auto* b = std::get_if<bool>(&junk->value))
      s.junk = *b;
    else if (auto* i = std::get_if<int64_t>(&junk->value); i && (*i == 0 || *i == 1))
      s.junk = *i == 1;
  }
  s.trash = domain.getBool(kEmptyTrash, false);
  // Absent or mistyped counts become 30 before clamping; a stored -5 becomes 1.
  s.trashDays = std::clamp(storedCount(domain, kEmptyTrashDays, 30), kTrashDaysMin, kTrashDaysMax);
  s.downloads = domain.getBool(kDownloads, false);
  s.downloadsDays = std::clamp(storedCount(domain, kDownloadsDays, 90), kDownloadsDaysMin, kDownloadsDaysMax);
  return s;
}

int64_t AutoCleaner::Plan::total() const {
  int64_t sum = 0;
  for (const auto* list : {&junk, &trash, &downloads}) {
    for (const FileItem& f : *list) sum += f.size;
  }
  return sum;
}

std::string AutoCleaner::trashFolder() { return Trash::homeTrash() + "/files"; }

std::string AutoCleaner::downloadsFolder() { return Paths::home() + "/Downloads"; }

std::string AutoCleaner::lockPath() { return Paths::applicationSupport() + "/clean.lock"; }

AutoCleaner::Plan AutoCleaner::plan(const Settings& settings, double now, const JunkSource& junk) {
  Plan p;
  // The junk scan is started only inside this branch, so a switched-off junk setting costs no
  // scan.
  if (settings.junk) p.junk = SafeJunk::items(junk());
  if (settings.trash) p.trash = measured(AutoCleanRules::old(trashFolder(), settings.trashDays, now, false));
  if (settings.downloads)
    p.downloads = measured(AutoCleanRules::old(downloadsFolder(), settings.downloadsDays, now, true));
  return p;
}

int64_t AutoCleaner::execute(const Plan& plan) {
  int64_t total = 0;
  const std::string trash = standardized(trashFolder());
  for (const FileItem& item : plan.trash) {
    const std::string path = standardized(item.url);
    const size_t slash = path.rfind('/');
    // Guards the permanent deletion below: a path without a slash, or whose parent is not the
    // Trash folder itself, is passed over.
    if (slash == std::string::npos || path.substr(0, slash) != trash) continue;
    if (!Files::removeItem(path)) continue;
    Trash::forgetRecord(path);  // the desktop's Trash would list a record without its item
    total += item.size;
  }

  std::vector<FileItem> moving = plan.junk;
  moving.insert(moving.end(), plan.downloads.begin(), plan.downloads.end());
  // Leaves early with only the Trash bytes, so no empty move is made.
  if (moving.empty()) return total;
  History::SourceBinding source{std::string(kSource)};
  total += FS::trash(moving).freed;
  return total;
}

std::optional<int64_t> AutoCleaner::pass(::Settings& domain, const Clock& clock, const JunkSource& junk) {
  // Read once, so switches changed during the clean take effect at the next one.
  const Settings settings = Settings::load(domain);
  int64_t freed = 0;
  {
    // The lock lasts to the end of this block, covering planning as well as removal: a plan made
    // before taking it could list items another clean has since removed.
    auto lock = ProcessLock::take(lockPath());
    // Another clean holds the lock: this one does nothing and says nothing.
    if (!lock) return std::nullopt;
    freed = execute(plan(settings, clock(), junk));
  }
  // The clock is read again after the work, so the next period counts from the end of the clean,
  // not its start. A clean that freed 0 bytes is stamped too.
  domain.set(kLastRun, clock());
  domain.set(kLastFreed, freed);
  domain.set(kRanOnce, true);
  LastClean::record(domain, freed, clock());
  return freed;
}

int64_t AutoCleaner::cleanSafeJunk(::Settings& domain, const Clock& clock, const JunkSource& junk) {
  int64_t freed = 0;
  if (auto lock = ProcessLock::take(lockPath())) {
    // With the Trash and downloads lists left empty, execute deletes nothing for good and only
    // moves junk.
    Plan only;
    only.junk = SafeJunk::items(junk());
    freed = execute(only);
  }
  // Outside the lock test, so a refused attempt is recorded with 0 bytes; kLastRun is not written.
  LastClean::record(domain, freed, clock());
  return freed;
}

std::string AutoCleaner::outcome(int64_t freed) {
  if (freed <= 0) return "Nothing to clean";
  return "Freed " + ByteCountFormatter::string(freed, ByteCountFormatter::Style::file, false);
}

std::optional<AutoCleaner::Notice> AutoCleaner::notice(const std::optional<int64_t>& freed) {
  // Absent means the clean was skipped; 0 bytes is equally not worth a notice.
  if (!freed || *freed < 1) return std::nullopt;
  return Notice{"Auto Clean freed " + ByteCountFormatter::string(*freed, ByteCountFormatter::Style::file, false),
                "Everything it moved is in History, ready to restore."};
}

bool AutoCleaner::turnedOn(::Settings& domain, double now) {
  // An absent stamp reads as 0. An existing one is kept, so switching off and on again does not
  // postpone the next run.
  if (domain.getDouble(kLastRun, 0) > 0) return false;
  domain.set(kLastRun, now);
  return true;
}

AutoCleanRules::Frequency AutoCleaner::frequency(const ::Settings& domain) {
  return AutoCleanRules::frequency(domain.getString(kFrequency)).value_or(AutoCleanRules::Frequency::weekly);
}

std::optional<double> AutoCleaner::nextRun(const ::Settings& domain, const Calendar& calendar) {
  if (!domain.getBool(kEnabled, false)) return std::nullopt;
  const double last = domain.getDouble(kLastRun, 0);
  // Written as a negated comparison so that NaN also counts as never stamped.
  if (!(last > 0)) return std::nullopt;
  // Adds a calendar unit, not fixed seconds, so a day across a clock change need not be 86,400
  // seconds. The result may already be in the past, which means a run is due.
  return calendar.adding(AutoCleanRules::period(frequency(domain)), 1, last).value_or(last);
}
