#include "VantoroKit/CloudDownloads/CloudDownloads.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "Platform/Files/BulkDir.h"
#include "Platform/Services/Settings.h"
#include "VantoroKit/Core/Checked.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/ScanCounter.h"

namespace CloudDownloads {
namespace {

constexpr const char* kDSStore = ".DS_Store";

bool beginsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string lastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the item at `path` itself is a folder (a link is not followed).
bool isFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory;
}

// The names of a folder's entries, hidden ones included, in listing order;
// empty when it cannot be listed.
std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> out;
  int fd = BulkDir::open(folder.c_str());
  if (fd < 0) return out;
  auto sink = [&](const BulkDir::Entry& e) { out.emplace_back(e.name); };
  BulkDir::list(fd, 0, 0, sink);
  BulkDir::close(fd);
  return out;
}

// Calls `visit(folder, entry)` for every item below the folder `top` (its
// path is folder + "/" + entry.name), hidden ones and the contents of
// packages included, a folder's entries as they are read and its subfolders
// after them. Links are not followed; a folder that cannot be read is passed
// over. `need` is what BulkDir reads of each entry. False when `top` itself
// cannot be opened as a folder.
template <class Visit>
bool enumerate(const std::string& top, unsigned need, Visit&& visit) {
  std::vector<std::string> folders{top};
  bool first = true;
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    int fd = BulkDir::open(folder.c_str(), -1, /*noFollow=*/true);
    if (fd < 0 && std::exchange(first, false)) return false;
    first = false;
    if (fd < 0) continue;
    std::vector<std::string> below;
    auto sink = [&](const BulkDir::Entry& e) {
      if (e.type == BulkDir::kDirectory) below.push_back(folder + "/" + std::string(e.name));
      visit(folder, e);
    };
    BulkDir::list(fd, need, 0, sink);
    BulkDir::close(fd);
    for (auto it = below.rbegin(); it != below.rend(); ++it) folders.push_back(std::move(*it));
  }
  return true;
}

}  // namespace

// ---- Finding and measuring

std::string providerLabel(const std::string& name) {
  if (beginsWith(name, "GoogleDrive")) return "Google Drive";
  if (beginsWith(name, "OneDrive")) return "OneDrive";
  if (beginsWith(name, "Dropbox")) return "Dropbox";
  if (beginsWith(name, "Box")) return "Box";
  return name;
}

std::vector<Root> roots() {
  std::vector<Root> out;
  const std::string storage = FS::home() + "/Library/CloudStorage";
  for (const std::string& name : names(storage)) {
    const std::string label = providerLabel(name);
    const std::string url = storage + "/" + name;
    // A Google Drive folder holds one folder per account.
    if (label == "Google Drive") {
      for (const std::string& account : names(url))
        if (!beginsWith(account, ".")) out.push_back({"Google Drive · " + account, url + "/" + account});
      continue;
    }
    out.push_back({label, url});
  }
  const std::string drive = FS::home() + "/Library/Mobile Documents/com~apple~CloudDocs";
  std::error_code ec;
  if (std::filesystem::exists(drive, ec)) out.push_back({"iCloud Drive", drive});
  return out;
}

int64_t downloadedSize(const std::string& path) {
  ScanCounter* counter = ScanCounter::current();
  if (!isFolder(path)) {
    const int64_t bytes = FS::fileSize(path);
    if (counter) counter->add(1, bytes);
    return bytes;
  }
  int64_t total = 0;
  enumerate(path, BulkDir::kFileSizes, [&](const std::string&, const BulkDir::Entry& e) {
    const int64_t bytes = e.type == BulkDir::kRegular && e.name != kDSStore ? e.allocated : 0;
    total = checkedAdd(total, bytes);
    if (counter) counter->add(1, bytes);
  });
  return total;
}

std::vector<CloudEntry> scan() {
  std::vector<std::pair<std::string, std::string>> items;  // provider, item
  for (const Root& root : roots())
    for (const std::string& name : names(root.url))
      if (!beginsWith(name, ".")) items.emplace_back(root.provider, root.url + "/" + name);

  ScanCounter* counter = ScanCounter::current();
  if (counter) counter->begin("Measuring cloud folders", int64_t(items.size()), 0);
  std::vector<CloudEntry> out;
  for (auto& [provider, url] : items) {
    const int64_t bytes = downloadedSize(url);
    if (bytes >= 1) out.push_back({url, provider, lastComponent(url), bytes, false, 0});
    if (counter) counter->step();
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const CloudEntry& a, const CloudEntry& b) { return a.downloaded > b.downloaded; });
  return out;
}

// ---- Removing

namespace {

// One removal's running totals, shared by the workers of a batch.
class Totals {
 public:
  explicit Totals(ScanCounter* counter) : counter_(counter) {}

  // One file of the entry at `entry`: evicted when it is eligible.
  void one(const std::string& path, const std::string& entry) {
    if (lastComponent(path) == kDSStore) return;
    auto v = CloudProvider::values(path);
    // Files already evicted have nothing allocated and are passed over.
    if (!v || !v->regular || v->allocated < 1) return;
    const bool eligible = v->ubiquitous && v->uploaded && !v->conflicts.value_or(false);
    {
      std::optional<CloudProvider::Error> failed;
      if (eligible) failed = CloudProvider::evict(path);
      std::lock_guard lock(mu_);
      if (!eligible)
        ++r_.notUploaded;
      else if (!failed)
        r_.freed = checkedAdd(r_.freed, v->allocated);
      else if (isKeptOffline(*failed))
        r_.offline[entry] = checkedAdd(r_.offline[entry], v->allocated);
      else
        ++r_.notUploaded;
    }
    // The counter's lock is never taken inside the totals' lock.
    if (counter_) counter_->add(1, v->allocated);
  }

  Removal take() {
    std::lock_guard lock(mu_);
    return std::move(r_);
  }

 private:
  ScanCounter* const counter_;
  std::mutex mu_;
  Removal r_;  // guarded by mu_
};

}  // namespace

Removal removeDownloads(const std::vector<std::string>& paths, ScanCounter* counter) {
  Totals totals(counter);
  std::vector<std::pair<std::string, std::string>> batch;  // file, entry path
  batch.reserve(kBatch);
  // Batches run one after another, so at most kBatch paths are held.
  auto flush = [&] {
    Parallel::forRanges(batch.size(), 1, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) totals.one(batch[i].first, batch[i].second);
    });
    batch.clear();
  };
  auto add = [&](std::string file, const std::string& entry) {
    batch.emplace_back(std::move(file), entry);
    if (batch.size() == kBatch) flush();
  };
  for (const std::string& path : paths) {
    const bool listed = isFolder(path) && enumerate(path, 0, [&](const std::string& folder, const BulkDir::Entry& e) {
                          add(folder + "/" + std::string(e.name), path);
                        });
    if (!listed) add(path, path);
  }
  flush();
  return totals.take();
}

bool isKeptOffline(const CloudProvider::Error& error) {
  auto pinned = [](const CloudProvider::Error& e) {
    return e.domain == CloudProvider::kErrorDomain &&
           (e.code == CloudProvider::kPinned || e.code == CloudProvider::kKeptLocal);
  };
  // Only the direct underlying error is looked at.
  return pinned(error) || (error.underlying && pinned(*error.underlying));
}

// ---- Stored annotations

std::map<std::string, int64_t> keptOffline() {
  std::map<std::string, int64_t> out;
  auto stored = Settings::standard().get(kKeptOfflineKey);
  if (!stored) return out;
  const auto* dict = std::get_if<SettingsDictionary>(&stored->value);
  if (!dict) return out;
  for (const auto& [path, value] : *dict) {
    const auto* bytes = std::get_if<int64_t>(&value.value);
    if (!bytes) return {};
    out[path] = *bytes;
  }
  return out;
}

}  // namespace CloudDownloads
