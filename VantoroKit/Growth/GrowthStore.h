// The growth history: per root folder, a thinned run of ".snap" files under
// the application-support folder + "/growth", and the choice of the earlier
// snapshot a comparison starts from.
//
// A namespace of static operations. record() is serialised by one
// process-wide lock; dir, list, keep and baseline take none, so a reader may
// see a listed file vanish (thinning) and must pass over what it cannot read.
// Dates are seconds since 1970.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Text/Calendar.h"
#include "VantoroKit/Core/IndexTree.h"

// What the growth page compares the newest snapshot with.
struct GrowthCompare {
  enum class Kind { day, week, month, snapshot };
  Kind kind = Kind::day;
  double date = 0;  // for snapshot only: the date of the chosen one

  static GrowthCompare day() { return {Kind::day}; }
  static GrowthCompare week() { return {Kind::week}; }
  static GrowthCompare month() { return {Kind::month}; }
  static GrowthCompare snapshot(double date) { return {Kind::snapshot, date}; }

  // How much older the baseline should be: 72,000, 518,400 or 2,332,800 s; 0 for snapshot.
  double interval() const;

  bool operator==(const GrowthCompare& o) const { return kind == o.kind && (kind != Kind::snapshot || date == o.date); }
};

template <>
struct std::hash<GrowthCompare> {
  size_t operator()(const GrowthCompare& c) const {
    return std::hash<int>()(int(c.kind)) ^ (c.kind == GrowthCompare::Kind::snapshot ? std::hash<double>()(c.date) : 0);
  }
};

namespace GrowthStore {

// One snapshot file.
struct Entry {
  std::string url;     // the file's path
  double date = 0;     // from the file name
  bool cloud = false;  // the name ends in "-c": the snapshot counted cloud-synced folders
  bool operator==(const Entry&) const = default;
};

// The application-support folder + "/growth".
std::string baseDir();

// The folder of a root's history: baseDir() + "/" + the 64-bit FNV-1a hash of
// the root path's bytes in lower-case hexadecimal. Two spellings of one folder
// ("/a" and "/a/") get two histories. Creates nothing.
std::string dir(const std::string& root);

// The root's snapshot files, newest first (equal dates in listing order).
// Only names "<seconds>.snap" and "<seconds>-c.snap" count, <seconds> being
// 1 to 12 decimal digits; an unreadable or missing folder lists as empty.
std::vector<Entry> list(const std::string& root);

// Records a snapshot of `tree` taken at `now`; true when a file was written.
// Writes nothing when the newest snapshot is less than an hour older than
// `now` (or dated after it), unless `force`, or `cloud` and the newest did not
// count cloud folders: then the new file replaces it (the old one is deleted
// once the new one is written). Unless `force`, a root total below
// 10,000,000 bytes writes nothing. After a write the history is thinned and
// "growthRecorded" is posted with the root path (after the lock is released).
bool record(const IndexTree& tree, bool cloud, bool force, double now);

// The entries to keep, newest first: everything younger than a day, then the
// newest of each calendar day up to 14 days old and of each calendar week
// beyond (a cloud snapshot before any other), 60 at most.
std::vector<Entry> keep(std::vector<Entry> entries, double now, const Calendar& calendar);

// The entry to compare the newest of `entries` (newest first) with; none for
// fewer than two entries. Never the newest itself.
std::optional<Entry> baseline(const std::vector<Entry>& entries, const GrowthCompare& compare);

}  // namespace GrowthStore

template <>
struct std::hash<GrowthStore::Entry> {
  size_t operator()(const GrowthStore::Entry& e) const {
    return std::hash<std::string>()(e.url) ^ (std::hash<double>()(e.date) << 1) ^ size_t(e.cloud);
  }
};
