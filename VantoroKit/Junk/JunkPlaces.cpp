#include "VantoroKit/Junk/JunkPlaces.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "Platform/Files/Files.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FastDir.h"
#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "VantoroKit/Recognition/JunkKinds.h"

namespace JunkScanner::places {

std::vector<Child> children(const std::string& dir) {
  std::vector<Child> out;
  FastDir::list(dir, [&](const DirEntry& e) { out.push_back({e.name, join(dir, e.name), e.type, e.allocated}); });
  return out;
}

int64_t measure(const Child& child) {
  switch (child.type) {
    case FastDir::kFile:
      // The listing already read the allocation: the same figure FS::size
      // would give, without a second status call per file.
      if (ScanCounter* c = ScanCounter::current()) c->add(0, child.allocated);
      return child.allocated;
    case FastDir::kSymlink:
      return FS::fileSize(child.path);
    default:
      return FS::size(child.path);
  }
}

namespace {

// The size of a small folder that its proof measured on the way, counted as
// walking it would count it: such a folder is not walked again.
std::optional<int64_t> provedSize(const std::string& path) {
  const JunkKinds::ProvedSizes* proved = JunkKinds::ProvedSizes::current();
  const auto size = proved ? proved->find(path) : std::nullopt;
  if (!size) return std::nullopt;
  if (ScanCounter* c = ScanCounter::current()) c->add(size->entries, size->bytes);
  return size->bytes;
}

}  // namespace

std::vector<int64_t> measureAll(const std::vector<Child>& children) {
  std::vector<int64_t> sizes(children.size(), 0);
  // The folders' trees go to one pool of workers together.
  std::vector<std::string> roots;
  std::vector<size_t> owners;
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i].type == FastDir::kDirectory) {
      if (auto size = provedSize(children[i].path)) {
        sizes[i] = *size;
        continue;
      }
      roots.push_back(children[i].path);
      owners.push_back(i);
    } else {
      sizes[i] = measure(children[i]);
    }
  }
  if (roots.empty()) return sizes;
  std::vector<int64_t> trees = Parallel::allocatedSizes(roots, ScanCounter::current());
  for (size_t j = 0; j < owners.size(); ++j) sizes[owners[j]] = trees[j];
  return sizes;
}

int64_t measure(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
    return FS::fileSize(path);
  }
  if (auto size = provedSize(path)) return *size;
  return FS::size(path);
}

std::string join(const std::string& dir, const std::string& rel) {
  if (!dir.empty() && dir.back() == '/') return dir + rel;
  return dir + "/" + rel;
}

void sortBySize(std::vector<FileItem>& items) {
  std::stable_sort(items.begin(), items.end(), [](const FileItem& a, const FileItem& b) { return a.size > b.size; });
}

std::string restLabel(const std::string& label, size_t more) {
  return (label.empty() ? std::string() : label + " · ") + std::to_string(more) +
         (more == 1 ? " more item" : " more items");
}

std::vector<FileItem> partItems(const std::vector<JunkKinds::Part>& parts, const std::vector<std::string>& labels) {
  std::vector<Child> children;
  for (const JunkKinds::Part& p : parts)
    children.push_back({{}, p.path, p.more == 0 && p.folder ? FastDir::kDirectory : 0u, 0});
  // The rest of a folder's parts is no path to measure: its size was summed on the way.
  std::vector<Child> measured;
  std::vector<size_t> at;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].more > 0) continue;
    measured.push_back(children[i]);
    at.push_back(i);
  }
  const std::vector<int64_t> sizes = measureAll(measured);
  std::vector<int64_t> size(parts.size(), 0);
  for (size_t j = 0; j < at.size(); ++j) size[at[j]] = sizes[j];
  std::vector<FileItem> out;
  for (size_t i = 0; i < parts.size(); ++i) {
    const JunkKinds::Part& p = parts[i];
    const int64_t bytes = p.more > 0 ? p.bytes : size[i];
    FileItem it = item(p.path, bytes, p.more == 0 && p.proved);
    const std::string label = i < labels.size() ? labels[i] : std::string();
    if (p.more > 0) {
      it.label = restLabel(label, p.more);
    } else if (!label.empty()) {
      it.label = label;
    }
    out.push_back(std::move(it));
  }
  return out;
}

FileItem item(const std::string& path, int64_t size, bool selected) {
  FileItem it;
  it.url = path;
  it.size = size;
  it.selected = selected;
  return it;
}

}  // namespace JunkScanner::places
