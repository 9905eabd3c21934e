/*
 * Stores snapshots as files, one folder per root, and decides which to keep and which to compare
 * with. The file name carries the date and cloud flag, so listing opens no file. record() runs the
 * whole sequence of list, build, write and thin under one mutex, then posts the notice. Lists are
 * newest first, and baseline() relies on it: the front entry is the newest.
 */
#include "VantoroKit/Growth/GrowthStore.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "Platform/Files/FileLock.h"
#include "Platform/Files/Files.h"
#include "Platform/Files/Paths.h"
#include "Platform/Services/NotificationCenter.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/Fnv.h"
#include "VantoroKit/Growth/GrowthSnapshot.h"

namespace fs = std::filesystem;

// Each span is shorter than its name, 20 hours, 6 days and 27 days, so a snapshot taken 23 hours
// before the newest still serves as yesterday's.
double GrowthCompare::interval() const {
  switch (kind) {
    case Kind::day:
      return 72'000;
    case Kind::week:
      return 518'400;
    case Kind::month:
      return 2'332'800;
    case Kind::snapshot:
      return 0;
  }
  return 0;
}

namespace GrowthStore {
namespace {

constexpr double kHour = 3600;
constexpr double kDay = 86'400;
constexpr double kTwoWeeks = 1'209'600;
constexpr size_t kMostKept = 60;
constexpr size_t kMostDigits = 12;

// One mutex serves all roots, so records of different folders wait for each other too.
std::mutex& recordLock() {
  static std::mutex m;
  return m;
}

// The date and cloud flag in a file name; nothing unless the part before
// "-c" or ".snap" is all decimal digits. (Any number syntax would let "nan"
// or "1e300" into the date order.)
std::optional<Entry> parse(std::string_view name) {
  constexpr std::string_view kExtension = ".snap";
  if (!name.ends_with(kExtension)) return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - kExtension.size());
  Entry e;
  // "1700000000-c.snap" gives the date 1700000000 with the cloud flag; "-c.snap" leaves an empty
  // stem and is passed over.
  if (stem.ends_with("-c")) {
    e.cloud = true;
    stem.remove_suffix(2);
  }
  // Twelve digits stay below 10^12, so the sum cannot overflow and the double holds it exactly.
  if (stem.empty() || stem.size() > kMostDigits) return std::nullopt;
  int64_t seconds = 0;
  for (char c : stem) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  e.date = double(seconds);
  return e;
}

std::string fileName(double date, bool cloud) {
  // Whole seconds; the clock never gives a date the cast could not hold.
  const double whole = std::isfinite(date) ? std::clamp(std::trunc(date), -1e15, 1e15) : 0;
  // Two snapshots within one second with the same flag share a name, and the later write takes the
  // place of the earlier file.
  return std::to_string(int64_t(whole)) + (cloud ? "-c" : "") + ".snap";
}

void sortNewestFirst(std::vector<Entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.date > b.date; });
}

void remove(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);  // one left behind is listed and thinned again at the next record
}

bool recordLocked(const IndexTree& tree, bool cloud, bool force, double now) {
  const std::vector<Entry> entries = list(tree.root);
  std::optional<Entry> replaced;
  // A newest file dated in the future gives a negative difference and counts as recent. Within the
  // hour only a forced record, or a cloud one following a plain one, goes on, and it replaces that
  // file.
  if (!entries.empty() && now - entries.front().date < kHour) {
    if (!force && !(cloud && !entries.front().cloud)) return false;
    replaced = entries.front();
  }
  const int64_t free = FS::volumeStats(tree.root).free;
  std::optional<GrowthSnapshot> snapshot = GrowthSnapshot::make(tree, cloud, now, free);
  if (!snapshot) return false;
  // The front folder is the root, which make() adds whatever its size.
  if (!force && snapshot->folders.front().sizes.bytes < GrowthSnapshot::kWholeFolderBytes) return false;
  std::optional<std::string> bytes = snapshot->encoded();
  if (!bytes) return false;
  const std::string folder = dir(tree.root);
  Paths::makePrivateFolder(folder);  // a failure shows in the write
  const std::string path = folder + "/" + fileName(now, cloud);
  if (!AtomicFile::write(path, *bytes)) return false;
  // Only now: deleting first would lose the history's newest file when the write fails.
  if (replaced && replaced->url != path) remove(replaced->url);

  // Listed again so that thinning sees the new file and no longer the replaced one.
  const std::vector<Entry> listed = list(tree.root);
  const std::vector<Entry> kept = keep(listed, now, Calendar::current());
  for (const Entry& e : listed)
    if (std::find(kept.begin(), kept.end(), e) == kept.end()) remove(e.url);
  return true;
}

}  // namespace

std::string baseDir() { return Paths::applicationSupport() + "/growth"; }

std::string dir(const std::string& root) { return baseDir() + "/" + lowerHex(fnv1a64(root)); }

// A missing folder sets the error code and gives an empty list; an error midway ends the walk with
// the entries found so far.
std::vector<Entry> list(const std::string& root) {
  std::vector<Entry> out;
  const std::string folder = dir(root);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (std::optional<Entry> e = parse(name)) {
      e->url = folder + "/" + name;
      out.push_back(std::move(*e));
    }
  }
  sortNewestFirst(out);
  return out;
}

bool record(const IndexTree& tree, bool cloud, bool force, double now) {
  bool written;
  {
    std::lock_guard g(recordLock());
    written = recordLocked(tree, cloud, force, now);
  }
  // Outside the lock: an observer may record in turn.
  if (written) NotificationCenter::post(kGrowthRecorded, tree.root);
  return written;
}

// Only chooses; the caller deletes. Everything younger than a day stays, then one entry per
// calendar day up to two weeks, then one per week.
std::vector<Entry> keep(std::vector<Entry> entries, double now, const Calendar& calendar) {
  sortNewestFirst(entries);
  std::vector<Entry> kept;
  std::map<std::string, size_t> holder;  // bucket key -> position in kept
  for (Entry& e : entries) {
    const double age = now - e.date;
    if (age < kDay) {
      kept.push_back(std::move(e));
      continue;
    }
    const Calendar::Fields f = calendar.fields(e.date);
    // The week's own year keeps a week across New Year in one bucket: by ISO weeks, 30 December
    // 2024 and 2 January 2025 both give "w2025-1".
    const std::string key =
        age < kTwoWeeks ? "d" + std::to_string(f.year) + "-" + std::to_string(f.month) + "-" + std::to_string(f.day)
                        : "w" + std::to_string(f.yearForWeekOfYear) + "-" + std::to_string(f.weekOfYear);
    // The position is stored before the push and is right because a fresh entry goes to the end. A
    // newer entry holds its bucket unless it lacks cloud folders and an older one has them.
    const auto [at, fresh] = holder.try_emplace(key, kept.size());
    if (fresh)
      kept.push_back(std::move(e));
    else if (e.cloud && !kept[at->second].cloud)
      kept[at->second] = std::move(e);
  }
  sortNewestFirst(kept);
  // Cuts from the end, so the oldest go: 70 entries lose their last 10.
  if (kept.size() > kMostKept) kept.resize(kMostKept);
  return kept;
}

std::optional<Entry> baseline(const std::vector<Entry>& entries, const GrowthCompare& compare) {
  if (entries.size() < 2) return std::nullopt;
  if (compare.kind == GrowthCompare::Kind::snapshot) {
    for (size_t i = 1; i < entries.size(); ++i)
      if (entries[i].date == compare.date) return entries[i];
    return entries[1];
  }
  // Counted back from the newest snapshot, not from now. With the newest at 1,000,000 a week's
  // target is 481,600, so an entry at 700,000 is passed over and one at 450,000 is taken.
  const double target = entries.front().date - compare.interval();
  for (size_t i = 1; i < entries.size(); ++i)
    if (entries[i].date <= target) return entries[i];
  // The history is shorter than the span asked for, so the oldest entry stands in.
  return entries.back();
}

}  // namespace GrowthStore
