#include "VantoroKit/Core/IndexFile.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

#include "VantoroKit/Core/Binary.h"
#include "VantoroKit/Core/Parallel.h"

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
  std::sort(scratch.begin(), scratch.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : a.second < b.second; });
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

Decoded decode(std::string_view bytes, const std::string& root, bool includeCloud, const std::string& walkBase,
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
  // One pass reads the fixed fields of every record and checks the tree's
  // shape; it only notes where each record's name and files lie. Those are
  // read on all workers afterwards.
  struct Span {
    size_t name = 0, files = 0;  // offsets
    uint32_t nameLength = 0, fileCount = 0;
  };
  std::vector<Span> spans(count);
  tree.dirs.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    IndexedDir& d = tree.dirs[i];
    Span& span = spans[i];
    d.parent = r.take<int32_t>();
    span.nameLength = r.take<uint32_t>();
    if (r.failed || r.remaining() < span.nameLength) return discard();
    span.name = r.offset;
    const std::string_view name = bytes.substr(span.name, span.nameLength);
    r.offset += span.nameLength;
    d.depth = r.take<int16_t>();
    d.flags.raw = r.take<uint8_t>();
    d.walked = r.take<uint8_t>() == 1;
    d.bytes = r.take<int64_t>();
    d.count = r.take<int32_t>();
    span.fileCount = r.take<uint32_t>();
    if (r.failed || span.fileCount > kMaxFilesPerDir) return discard();

    if (i == 0) {
      if (d.parent != -1 || d.depth != 0 || !name.empty()) return discard();
    } else {
      if (d.parent < 0 || uint32_t(d.parent) >= i) return discard();
      const IndexedDir& p = tree.dirs[size_t(d.parent)];
      if (p.depth == INT16_MAX || d.depth != p.depth + 1 || !listable(name)) return discard();
    }
    if (d.bytes < 0 || d.count < 0) return discard();

    if (span.fileCount > r.remaining() / kMinFileRecord) return discard();
    span.files = r.offset;
    for (uint32_t k = 0; k < span.fileCount; ++k) {
      const uint32_t length = r.take<uint32_t>();
      if (r.failed || r.remaining() < size_t(length) + (kMinFileRecord - 4)) return discard();
      r.offset += length + (kMinFileRecord - 4);
    }
  }
  if (r.failed) return discard();

  std::atomic<bool> bad{false};
  Parallel::forRanges(count, 512, [&](size_t b, size_t e) {
    for (size_t i = b; i < e && !bad.load(std::memory_order_relaxed); ++i) {
      IndexedDir& d = tree.dirs[i];
      const Span& span = spans[i];
      d.name.assign(bytes.substr(span.name, span.nameLength));
      BinaryReader fr(bytes);
      fr.offset = span.files;
      d.files.resize(span.fileCount);
      for (IndexedFile& f : d.files) {
        f.name = fr.string();
        f.size = fr.take<int64_t>();
        f.allocated = fr.take<int64_t>();
        f.fileID = fr.take<uint64_t>();
        f.created = fr.take<double>();
        f.modified = fr.take<double>();
        f.changed = fr.take<double>();
        f.hidden = fr.take<uint8_t>() == 1;
        if (fr.failed || !listable(f.name) || f.size < 0 || f.allocated < 0) bad = true;
      }
    }
  });
  if (bad) return discard();
  for (uint32_t i = 1; i < count; ++i) tree.dirs[size_t(tree.dirs[i].parent)].children.push_back(int32_t(i));

  // Every record's names, on all workers; the tree is only read.
  std::atomic<bool> twice{false};
  Parallel::forRanges(count, 512, [&](size_t b, size_t e) {
    std::vector<std::pair<size_t, std::string_view>> scratch;
    for (size_t i = b; i < e && !twice.load(std::memory_order_relaxed); ++i)
      if (repeats(tree, tree.dirs[i], scratch)) twice = true;
  });
  if (twice) return discard();

  out.outcome = Outcome::ok;
  return out;
}

}  // namespace IndexFile
