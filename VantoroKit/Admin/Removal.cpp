#include "VantoroKit/Admin/Removal.h"

#include <exception>
#include <unordered_map>

#include "Platform/Files/Files.h"
#include "Platform/Files/Trash.h"
#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/FS.h"

namespace Removal {

namespace {

// Whether `path` is `folder` or lies below it.
bool within(const std::string& path, const std::string& folder) {
  if (path == folder) return true;
  const std::string prefix = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
  return path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Moving one of these empties the home, or makes a cloud client delete the
// remote copies.
bool kept(const std::string& path) {
  const std::string p = FS::standardized(path);
  if (within(FS::standardized(FS::home()), p) || within(FS::standardized(Trash::homeTrash()), p)) return true;
  for (const std::string& cloud : FS::cloudRoots())
    if (within(FS::standardized(cloud), p)) return true;
  return false;
}

Movers Movers::standard() {
  Movers m;
  m.user = [](const std::vector<std::string>& paths, const std::unordered_map<std::string, int64_t>& sizes) {
    return FS::trash(paths, sizes);
  };
  m.approved = [] { return Admin::approved(); };
  m.helper = [](const std::vector<std::string>& paths) { return Admin::trash(paths); };
  m.rootPath = [](const std::string& path) { return Admin::rootPath(path); };
  m.helperRestore = [](const std::vector<HistoryEntry>& entries) { return Admin::restore(entries); };
  return m;
}

Movers Movers::over(std::function<std::vector<std::string>(const std::vector<std::string>&)> user,
                    std::function<bool()> approved,
                    std::function<std::optional<std::set<std::string>>(const std::vector<std::string>&)> helper,
                    std::function<std::string(const std::string&)> rootPath) {
  Movers m = standard();
  m.user = [user = std::move(user)](const std::vector<std::string>& paths,
                                    const std::unordered_map<std::string, int64_t>&) {
    FS::TrashResult r;
    r.failed = user(paths);
    return r;
  };
  m.approved = std::move(approved);
  m.helper = std::move(helper);
  m.rootPath = std::move(rootPath);
  return m;
}

Moved toTrash(const Movers& movers, const std::vector<Item>& items) {
  Moved out;
  std::set<std::string> moved;
  auto movedItem = [&](const Item& item) {
    if (!moved.insert(item.path).second) return;
    if (item.size > 0) out.freed += item.size;
  };
  // Sends `sent` to the helper when it is approved; what it moved counts.
  auto throughHelper = [&](const std::vector<const Item*>& sent) {
    std::vector<std::string> paths;
    for (const Item* item : sent)
      // A cloud client could delete the remote copies of what root moves.
      if (!FS::isCloudSynced(item->path)) paths.push_back(item->path);
    if (paths.empty()) return;
    if (!movers.approved || !movers.approved()) {
      out.helperNeeded = true;
      return;
    }
    // Without an answer from the helper nothing more moved.
    const std::optional<std::set<std::string>> byHelper = movers.helper(paths);
    if (!byHelper) return;
    for (const Item* item : sent) {
      const std::string root = movers.rootPath ? movers.rootPath(item->path) : item->path;
      if (!byHelper->count(root) || moved.count(item->path)) continue;
      out.movedByHelper.insert(root);
      movedItem(*item);
    }
  };

  std::vector<const Item*> helperFirst, own;
  for (const Item& item : items) {
    if (kept(item.path)) continue;
    (item.route == Route::helperOnly ? helperFirst : own).push_back(&item);
  }
  if (!helperFirst.empty()) throughHelper(helperFirst);
  // Also with nothing of the user's: the move still announces a clean.
  {
    std::vector<std::string> paths;
    std::unordered_map<std::string, int64_t> sizes;
    for (const Item* item : own) {
      paths.push_back(item->path);
      if (item->size >= 0) sizes.emplace(item->path, item->size);
    }
    const FS::TrashResult r = movers.user(paths, sizes);
    const std::set<std::string> failed(r.failed.begin(), r.failed.end());
    std::vector<const Item*> retry;
    for (const Item* item : own) {
      if (!failed.count(item->path)) {
        moved.insert(item->path);
      } else if (item->route == Route::userThenHelper) {
        retry.push_back(item);
      }
    }
    out.freed += r.freed;
    if (!retry.empty()) throughHelper(retry);
  }
  for (const Item& item : items)
    if (!moved.count(item.path)) out.left.push_back(item.path);
  out.moved = std::move(moved);
  return out;
}

PutBack restore(History& store, const Movers& movers, const std::vector<HistoryEntry>& entries) {
  PutBack out;
  std::vector<HistoryEntry> setAside;  // helper items the user could not put back
  for (const HistoryEntry& entry : entries) {
    try {
      store.restore(entry);
      ++out.restored;
    } catch (const std::exception& e) {
      // The user's own process may not be able to move what the helper moved:
      // that one goes to the helper afterwards.
      if (entry.root.value_or(false)) {
        setAside.push_back(entry);
      } else {
        ++out.failed;
        out.lastError = e.what();
      }
    }
  }
  if (setAside.empty()) return out;
  const int sent = static_cast<int>(setAside.size());
  if (!movers.approved || !movers.approved()) {
    out.failed += sent;
    out.lastError = kRestoreNeedsAdmin;
    return out;
  }
  const std::optional<std::set<Uuid>> put = movers.helperRestore(setAside);
  if (!put) {
    out.failed += sent;
    out.lastError = kRestoreNoAnswer;
    return out;
  }
  for (const HistoryEntry& entry : setAside) {
    if (put->count(entry.id)) {
      ++out.restored;
      continue;
    }
    ++out.failed;
    // The helper never puts an item back over another (a link included); its
    // other refusals come without a reason.
    out.lastError = Files::kind(entry.original) != Files::Kind::missing ? kRestoreTaken : kRestoreRefused;
  }
  return out;
}

}  // namespace Removal
