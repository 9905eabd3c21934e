/*
 * Picks the large files out of the shared index's tree in one pass over its folder records,
 * building paths only for folders that hold a match. One entry point fetches the tree and hands it
 * to the other, which also works on a tree the caller already holds. A file's last use is worked
 * out separately, from the disk and the desktop's recently-used list.
 */
#include "VantoroKit/LargeFiles/LargeFiles.h"

#include <algorithm>
#include <filesystem>

#include "Platform/Files/RecentlyUsed.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Core/ScanCounter.h"

namespace LargeFiles {

std::vector<FileItem> find(const std::string& root, int64_t min) {
  return items(FileIndex::shared().tree(root, false, ScanCounter::current()), min);
}

std::vector<FileItem> items(const IndexTree& tree, int64_t min) {
  std::vector<FileItem> out;
  for (size_t i = 0; i < tree.dirs.size(); ++i) {
    const IndexedDir& d = tree.dirs[i];
    if (!d.alive || d.files.empty() || d.flags.has(DirFlags::package)) continue;
    const auto big = [min](const IndexedFile& f) { return f.allocated >= min; };
    if (std::none_of(d.files.begin(), d.files.end(), big)) continue;  // spares building the folder's path
    const std::string folder = tree.path(static_cast<int>(i));
    const std::string prefix = folder == "/" ? folder : folder + "/";
    for (const IndexedFile& f : d.files) {
      if (!big(f)) continue;
      FileItem item;
      item.url = prefix + f.name;
      item.size = f.allocated;
      out.push_back(std::move(item));
    }
  }
  return out;
}

std::optional<Date> lastUsed(const std::string& path) {
  std::optional<Date> modified;
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(path, ec);
  // The file clock may count from another epoch and in other ticks than the system clock, so the
  // time is converted before it is compared with the list's.
  if (!ec) modified = std::chrono::time_point_cast<Date::duration>(std::chrono::file_clock::to_sys(written));
  const std::optional<Date> used = RecentlyUsed::lastUsed(path);
  if (!modified) return used;
  if (!used) return modified;
  return std::max(*modified, *used);
}

}  // namespace LargeFiles
