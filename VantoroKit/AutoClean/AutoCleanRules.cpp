/*
 * Holds the schedule names with their calendar periods, and picks the old items of a folder.
 * Picking lists the folder once, then tests each child from cheap to costly: name, date added,
 * and, only for callers that ask for untouched items, a walk of its contents and its last use.
 * Whatever cannot be dated is left out, so doubt keeps an item.
 */
#include "VantoroKit/AutoClean/AutoCleanRules.h"

#include <algorithm>
#include <chrono>

#include "Platform/Files/Files.h"
#include "VantoroKit/Core/FastDir.h"
#include "VantoroKit/LargeFiles/LargeFiles.h"

namespace AutoCleanRules {

std::string_view rawValue(Frequency f) {
  switch (f) {
    case Frequency::daily:
      return "daily";
    case Frequency::weekly:
      return "weekly";
    case Frequency::monthly:
      return "monthly";
  }
  return "weekly";
}

std::optional<Frequency> frequency(std::string_view raw) {
  for (Frequency f : allFrequencies) {
    // Comparing against rawValue keeps reading and writing of the stored text in step.
    if (rawValue(f) == raw) return f;
  }
  return std::nullopt;
}

Calendar::Unit period(Frequency f) {
  switch (f) {
    case Frequency::daily:
      return Calendar::Unit::day;
    case Frequency::weekly:
      return Calendar::Unit::week;
    case Frequency::monthly:
      return Calendar::Unit::month;
  }
  return Calendar::Unit::week;
}

const std::unordered_set<std::string>& partial() {
  static const std::unordered_set<std::string> kPartial{"download", "crdownload", "part",
                                                        "partial",  "opdownload", "tmp"};
  return kPartial;
}

namespace {

constexpr int64_t kWalkCap = 20000;

// The extension of a name, lower-cased: what follows its last dot, empty
// when there is none or the dot leads the name.
std::string extension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    // Only ASCII letters are folded, whatever the locale: "Film.PART" gives "part".
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return ext;
}

double seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

std::vector<std::string> old(const std::string& folder, int64_t days, double now, bool untouched) {
  // For 30 days the cutoff is `now` minus 2,592,000 seconds; an item dated exactly at the cutoff
  // counts as old.
  const double cutoff = now + static_cast<double>(days) * -86400.0;
  struct Child {
    std::string name;
    double changed;
  };
  std::vector<Child> children;
  if (!FastDir::list(folder, [&](const DirEntry& e) {
        if (!e.name.empty() && e.name[0] != '.') children.push_back({e.name, e.changed});
      }))
    return {};

  // Drops one trailing slash so that joined paths have no double one; "/" itself is left as it is.
  const std::string base = folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
  std::vector<std::string> out;
  for (const Child& c : children) {
    // A download still being written is skipped however old it is, since a paused one may be
    // resumed.
    if (partial().count(extension(c.name))) continue;
    const std::string path = base + "/" + c.name;
    std::optional<double> added = Files::addedDate(path, c.changed);
    if (!added || *added > cutoff) continue;
    if (untouched) {
      std::optional<double> newest = FastDir::newestModified(path, kWalkCap);
      // Without a newest date, as for a folder above the walk cap, the item cannot be shown to be
      // untouched and stays.
      if (!newest) continue;
      double touched = *newest;
      // Last use can only move the date later; when there is none, the modification date decides
      // alone.
      if (auto used = LargeFiles::lastUsed(path)) touched = std::max(touched, seconds(*used));
      if (touched > cutoff) continue;
    }
    out.push_back(path);
  }
  return out;
}

}  // namespace AutoCleanRules
