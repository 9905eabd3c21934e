// The engine of Auto Clean: reading its settings, building the plan and
// carrying it out. No Qt state is touched here.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Platform/Files/Files.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/Trash.h"
#include "Platform/Services/Settings.h"
#include "VantoroKit/AutoClean/AutoClean.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/Core/Trash.h"
#include "VantoroKit/Junk/SafeJunk.h"

namespace {

// The stored whole number; `fallback` when absent or of another type.
int64_t storedCount(const Settings& domain, const char* key, int64_t fallback) {
  std::optional<SettingsValue> v = domain.get(key);
  if (!v) return fallback;
  if (auto* i = std::get_if<int64_t>(&v->value)) return *i;
  // A whole number stored as a double counts too: 30.0 gives 30, while 30.5 gives the fallback.
  // The range test comes first so that the cast cannot overflow, and NaN fails it.
  if (auto* d = std::get_if<double>(&v->value); d && *d >= -1e15 && *d <= 1e15 && *d == std::floor(*d))
    return static_cast<int64_t>(*d);
  return fallback;
}

std::vector<FileItem> measured(const std::vector<std::string>& paths) {
  std::vector<FileItem> out;
  out.reserve(paths.size());
  for (const std::string& p : paths) {
    FileItem item;
    // Asking for the kind first keeps a link to a large folder from adding that folder's size to
    // the total.
    item.url = p;
    // A link never counts what it points at.
    item.size = Files::kind(p) == Files::Kind::link ? 0 : FS::size(p);
    item.selected = true;
    out.push_back(std::move(item));
  }
  return out;
}

std::string standardized(const std::string& path) {
  // Works on the text alone, without following links: "/a/./b//" becomes "/a/b/" and then "/a/b".
  // A lone "/" is kept.
  std::string s = std::filesystem::path(path).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

AutoClean::Settings AutoClean::Settings::load(const ::Settings& domain) {
  Settings s;
  // Only a stored Boolean (or 0 and 1) turns the junk off; anything else reads as on.
  if (std::optional<SettingsValue> junk = domain.get(kJunk)) {
    // The Boolean is tried before the integer; a stored 2 or a text matches neither branch and
    // leaves the default, true.
    if (auto* b = std::get_if<bool>(&junk->value))
      s.junk = *b;
    else if (auto* i = std::get_if<int64_t>(&junk->value); i && (*i == 0 || *i == 1))
      s.junk = *i == 1;
  }
  s.trash = domain.getBool(kEmptyTrash, false);
  // Clamping turns a stored 0 into 1 day and 1000 into 365, so the cutoff lies at least a day
  // back.
  s.trashDays = std::clamp(storedCount(domain, kEmptyTrashDays, 30), kTrashDaysMin, kTrashDaysMax);
  s.downloads = domain.getBool(kDownloads, false);
  s.downloadsDays = std::clamp(storedCount(domain, kDownloadsDays, 90), kDownloadsDaysMin, kDownloadsDaysMax);
  return s;
}

int64_t AutoClean::Plan::total() const {
  int64_t sum = 0;
  for (const auto* list : {&junk, &trash, &downloads}) {
    // Sizes are those taken when the plan was built; nothing is measured again here.
    for (const FileItem& f : *list) sum += f.size;
  }
  return sum;
}

std::string AutoClean::trashFolder() { return Trash::homeTrash() + "/files"; }

std::string AutoClean::downloadsFolder() { return Paths::home() + "/Downloads"; }

std::string AutoClean::lockPath() { return Paths::applicationSupport() + "/clean.lock"; }

AutoClean::Plan AutoClean::plan(const Settings& settings, double now, const JunkSource& junk) {
  Plan p;
  if (settings.junk) p.junk = SafeJunk::items(junk());
  // For the Trash only the time an item arrived matters, so `untouched` is false; the downloads
  // below must also have been left unmodified and unused.
  if (settings.trash) p.trash = measured(AutoCleanRules::old(trashFolder(), settings.trashDays, now, false));
  if (settings.downloads)
    p.downloads = measured(AutoCleanRules::old(downloadsFolder(), settings.downloadsDays, now, true));
  return p;
}

int64_t AutoClean::execute(const Plan& plan) {
  int64_t total = 0;
  const std::string trash = standardized(trashFolder());
  for (const FileItem& item : plan.trash) {
    const std::string path = standardized(item.url);
    const size_t slash = path.rfind('/');
    // Deletion is final, so the parent must be exactly the Trash folder. With "/t/files" as that
    // folder, "/t/files/a" passes, while "/t/files/a/b" and "/t/files/.." are skipped.
    if (slash == std::string::npos || path.substr(0, slash) != trash) continue;
    // A failed removal keeps its record and adds no bytes, and the loop goes on with the next
    // item.
    if (!Files::removeItem(path)) continue;
    Trash::forgetRecord(path);  // the desktop's Trash would list a record without its item
    total += item.size;
  }

  std::vector<FileItem> moving = plan.junk;
  moving.insert(moving.end(), plan.downloads.begin(), plan.downloads.end());
  if (moving.empty()) return total;
  // Has to be a named local: it must outlive the FS::trash call below for the moves to be recorded
  // under this source.
  History::SourceBinding source{std::string(kSource)};
  total += FS::trash(moving).freed;
  return total;
}
