#include "VantoroKit/Core/IndexFile.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "VantoroKit/Core/Binary.h"

namespace IndexFile {
namespace {

// The fewest bytes a record can take (empty names): what a declared count is checked against.
constexpr size_t kMinDirRecord = 4 + 4 + 2 + 1 + 1 + 8 + 4 + 4;
constexpr size_t kMinFileRecord = 4 + 8 + 8 + 8 + 8 + 8 + 8 + 1;

// A name a directory listing can produce: paths built from it stay below the root.
bool listable(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Whether one directory holds two entries of one name (the same path twice).
// Names are sorted by hash, so only names whose hashes meet are compared.
bool repeats(const IndexTree& tree, const IndexedDir& d, std::vector<std::pair<size_t, std::string_view>>& scratch) {
  if (d.files.size() + d.children.size() < 2) return false;
  scratch.clear();
  const std::hash<std::string_view> hash;
  for (const auto& f : d.files) scratch.emplace_back(hash(f.name), f.name);
  for (int32_t c : d.children) {
    std::string_view name = tree.dirs[size_t(c)].name;
    scratch.emplace_back(hash(name), name);
  }
  std::sort(scratch.begin(), scratch.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  for (size_t i = 1; i < scratch.size(); ++i)
    if (scratch[i].first == scratch[i - 1].first && scratch[i].second == scratch[i - 1].second) return true;
  return false;
}

Decoded discard() { return Decoded{Outcome::discard, {}, 0}; }

}  // namespace

std::string encode(const IndexTree& tree, uint64_t lastEvent, std::string_view volume, bool includeCloud) {
  // Live records whose parent is written, renumbered in array order.
  std::vector<int32_t> number(tree.dirs.size(), -1);
  int32_t written = 0;
  size_t estimate = 64 + volume.size() + 2 * tree.root.size() + tree.walkBase.size();
  for (size_t i = 0; i < tree.dirs.size(); ++i) {
    const IndexedDir& d = tree.dirs[i];
    if (!d.alive) continue;
    if (i != 0 && (d.parent < 0 || number[size_t(d.parent)] < 0)) continue;
    number[i] = written++;
    estimate += kMinDirRecord + d.name.size() + d.files.size() * (kMinFileRecord + 16);
  }

  BinaryWriter w;
  w.data.reserve(estimate);
  w.put(kMagic);
  w.put(kVersion);
  w.put(lastEvent);
  w.put(volume);
  w.put(tree.root);
  w.put(tree.walkBase);
  w.put(uint8_t(includeCloud ? 1 : 0));
  w.put(uint32_t(written));
  for (size_t i = 0; i < tree.dirs.size(); ++i) {
    if (number[i] < 0) continue;
    const IndexedDir& d = tree.dirs[i];
    w.put(int32_t(i == 0 ? -1 : number[size_t(d.parent)]));
    w.put(d.name);
    w.put(d.depth);
    w.put(d.flags.raw);
    w.put(uint8_t(d.walked ? 1 : 0));
    w.put(d.bytes);
    w.put(d.count);
    w.put(uint32_t(d.files.size()));
    for (const IndexedFile& f : d.files) {
      w.put(f.name);
      w.put(f.size);
      w.put(f.allocated);
      w.put(f.fileID);
      w.put(f.created);
      w.put(f.modified);
      w.put(f.changed);
      w.put(uint8_t(f.hidden ? 1 : 0));
    }
  }
  return std::move(w.data);
}

Decoded decode(std::string_view bytes, const std::string& root, bool includeCloud,
               const std::string& walkBase,
               const std::function<std::optional<std::string>(const std::string&)>& volumeOf) {
  BinaryReader r(bytes);
  uint32_t magic = r.take<uint32_t>();
  uint32_t version = r.take<uint32_t>();
  // A short file reads as magic 0: it is not ours to delete.
  if (magic != kMagic || version != kVersion) return Decoded{Outcome::foreign, {}, 0};

  Decoded out;
  out.lastEvent = r.take<uint64_t>();
  std::string volume = r.string();
  std::string fileRoot = r.string();
  std::string fileWalkBase = r.string();
  bool cloud = r.take<uint8_t>() == 1;
  if (fileRoot != root || cloud != includeCloud) return discard();
  // The walk base follows from the root; a file naming another would list another tree.
  if (fileWalkBase != walkBase) return discard();
  if (!volumeOf) return discard();
  std::optional<std::string> now = volumeOf(fileWalkBase);
  if (!now || *now != volume) return discard();
  if (r.failed) return discard();

  uint32_t count = r.take<uint32_t>();
  if (r.failed || count == 0 || count > r.remaining() / kMinDirRecord) return discard();

  IndexTree& tree = out.tree;
  tree.root = std::move(fileRoot);
  tree.walkBase = std::move(fileWalkBase);
  tree.dirs.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Filled in place; a bad record discards the whole tree anyway.
    IndexedDir& d = tree.dirs.emplace_back();
    d.parent = r.take<int32_t>();
    d.name = r.string();
    d.depth = r.take<int16_t>();
    d.flags.raw = r.take<uint8_t>();
    d.walked = r.take<uint8_t>() == 1;
    d.bytes = r.take<int64_t>();
    d.count = r.take<int32_t>();
    uint32_t files = r.take<uint32_t>();
    if (r.failed || files > kMaxFilesPerDir) return discard();

    if (i == 0) {
      if (d.parent != -1 || d.depth != 0 || !d.name.empty()) return discard();
    } else {
      if (d.parent < 0 || uint32_t(d.parent) >= i) return discard();
      const IndexedDir& p = tree.dirs[size_t(d.parent)];
      if (p.depth == INT16_MAX || d.depth != p.depth + 1 || !listable(d.name)) return discard();
    }
    if (d.bytes < 0 || d.count < 0) return discard();

    if (files > r.remaining() / kMinFileRecord) return discard();
    d.files.reserve(files);
    for (uint32_t k = 0; k < files; ++k) {
      IndexedFile& f = d.files.emplace_back();
      f.name = r.string();
      f.size = r.take<int64_t>();
      f.allocated = r.take<int64_t>();
      f.fileID = r.take<uint64_t>();
      f.created = r.take<double>();
      f.modified = r.take<double>();
      f.changed = r.take<double>();
      f.hidden = r.take<uint8_t>() == 1;
      if (r.failed || !listable(f.name) || f.size < 0 || f.allocated < 0) return discard();
    }
    if (i != 0) tree.dirs[size_t(d.parent)].children.push_back(int32_t(i));
  }
  if (r.failed) return discard();

  // A large tree is checked on a few threads, each over its own share of the
  // records; the tree is only read.
  const size_t n = tree.dirs.size();
  const size_t threads = n < 8192 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::atomic<bool> twice{false};
  auto check = [&](size_t t) {
    std::vector<std::pair<size_t, std::string_view>> scratch;
    for (size_t i = t; i < n && !twice.load(std::memory_order_relaxed); i += threads)
      if (repeats(tree, tree.dirs[i], scratch)) twice = true;
  };
  std::vector<std::thread> pool;
  size_t t = 1;
  try {
    for (; t < threads; ++t) pool.emplace_back(check, t);
  } catch (const std::system_error&) {
    for (; t < threads; ++t) check(t);  // no thread to spare: this one does the rest
  }
  check(0);
  for (auto& th : pool) th.join();
  if (twice) return discard();

  out.outcome = Outcome::ok;
  return out;
}

}  // namespace IndexFile
