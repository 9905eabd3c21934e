// One file or folder in any result list. A plain value.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Text/Uuid.h"

struct FileItem {
  Uuid id = Uuid::random();          // identity of the row; fresh for every record
  std::string url;                   // absolute path (raw bytes)
  int64_t size = 0;                  // as a rule the allocated size
  bool selected = false;             // ticked for the next action
  std::optional<std::string> label;  // short tag beside the name, a tool's own wording

  // Equality covers all five fields: the same row with another tick is unequal.
  bool operator==(const FileItem&) const = default;
};

template <>
struct std::hash<FileItem> {
  size_t operator()(const FileItem& f) const noexcept {
    size_t h = std::hash<Uuid>{}(f.id);
    h ^= std::hash<std::string>{}(f.url) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<int64_t>{}(f.size) + (h << 6) + (h >> 2);
    h ^= (f.selected ? 1u : 0u) + (h << 6) + (h >> 2);
    if (f.label) h ^= std::hash<std::string>{}(*f.label) + (h << 6) + (h >> 2);
    return h;
  }
};

// The ticked items of one group of rows that stand for each other (a set of
// duplicates, a group of similar photos): none count when every item is
// ticked, since removing a whole group is never offered.
// The paths of the ticked items, in order; none when none or all are ticked.
inline std::vector<std::string> tickedPaths(const std::vector<FileItem>& group) {
  const auto ticked = std::count_if(group.begin(), group.end(), [](const FileItem& f) { return f.selected; });
  std::vector<std::string> out;
  if (ticked == 0 || size_t(ticked) == group.size()) return out;
  for (const FileItem& f : group)
    if (f.selected) out.push_back(f.url);
  return out;
}
// The sizes of the ticked items; 0 when none or all are ticked.
inline int64_t tickedSize(const std::vector<FileItem>& group) {
  const auto ticked = std::count_if(group.begin(), group.end(), [](const FileItem& f) { return f.selected; });
  if (size_t(ticked) == group.size()) return 0;
  int64_t sum = 0;
  for (const FileItem& f : group)
    if (f.selected) sum += f.size;
  return sum;
}
