#include "VantoroKit/Growth/GrowthSnapshot.h"

#include <algorithm>
#include <limits>

#include "Platform/Formats/Lzfse.h"
#include "VantoroKit/Core/Checked.h"
#include "VantoroKit/Core/Fnv.h"

// What decode() checks besides the format's own rules (magic, version 1,
// lengths within the data, folder count 1 to 9,999,999, parents before their
// children, small count below 50,000,000): no size is negative, the counts
// fit the body's remaining bytes (25 bytes at least per folder record, 21 per
// small record) before anything is reserved, the body decompresses to at most
// Lzfse::kMaxOutput, and the rebuilt paths hold at most 64 bytes per body
// byte and Lzfse::kMaxOutput in all. Without the last three a small crafted
// file could claim gigabytes. The header's totals are not checked against
// the body, and names are kept as stored, not repaired.

namespace {

constexpr size_t kFolderRecordBytes = 25;  // parent, name length, bytes, cloud, flag
constexpr size_t kSmallRecordBytes = 21;   // key, bytes, cloud, flag
constexpr size_t kPathBytesPerBodyByte = 64;

// A lookup's value: the bytes, less the cloud part unless that counts. Sizes
// come from files: the difference is formed wide and saturated.
int64_t value(const GrowthSnapshot::Sizes& s, bool countCloud) {
  if (countCloud) return s.bytes;
  const __int128 d = __int128(s.bytes) - s.cloud;
  return int64_t(std::clamp<__int128>(d, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
}

std::string_view parentOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string join(const std::string& parent, std::string_view name) {
  std::string p;
  p.reserve(parent.size() + 1 + name.size());
  p = parent;
  if (!p.empty()) p += '/';
  p += name;
  return p;
}

void buildIndex(GrowthSnapshot& s) {
  s.index.clear();
  s.index.reserve(s.folders.size());
  for (size_t i = 0; i < s.folders.size(); ++i) s.index.insert_or_assign(s.folders[i].path, int32_t(i));
}

void putSizes(BinaryWriter& w, const GrowthSnapshot::Sizes& s) {
  w.put(s.bytes);
  w.put(s.cloud);
  w.put(uint8_t(s.inCloud ? 1 : 0));
}

GrowthSnapshot::Sizes takeSizes(BinaryReader& r) {
  GrowthSnapshot::Sizes s;
  s.bytes = r.take<int64_t>();
  s.cloud = r.take<int64_t>();
  s.inCloud = r.take<uint8_t>() == 1;
  return s;
}

}  // namespace

std::optional<GrowthSnapshot> GrowthSnapshot::make(const IndexTree& tree, bool cloud, double date, int64_t free) {
  const std::vector<IndexedDir>& dirs = tree.dirs;
  if (dirs.empty()) return std::nullopt;
  const std::vector<int64_t> totals = tree.totals();
  std::vector<int64_t> clouds(dirs.size(), 0);
  for (size_t i = 0; i < dirs.size(); ++i)
    if (dirs[i].alive && dirs[i].flags.has(DirFlags::cloud)) clouds[i] = dirs[i].bytes;
  for (size_t i = dirs.size(); i-- > 1;) {
    const IndexedDir& d = dirs[i];
    if (d.alive && d.parent >= 0) clouds[size_t(d.parent)] = saturatingAdd(clouds[size_t(d.parent)], clouds[i]);
  }

  GrowthSnapshot s;
  s.date = date;
  s.root = tree.root;
  s.cloud = cloud;
  s.free = free;
  std::vector<int32_t> folderOf(dirs.size(), -1);  // directory -> folder position
  folderOf[0] = 0;
  s.folders.push_back({-1, "", "", {totals[0], clouds[0], dirs[0].flags.has(DirFlags::cloud)}});
  for (size_t i = 1; i < dirs.size(); ++i) {
    const IndexedDir& d = dirs[i];
    if (!d.alive || d.depth > kDeepest || d.parent < 0) continue;
    const int32_t parent = folderOf[size_t(d.parent)];
    if (parent < 0) continue;  // below a small or passed-over folder: recorded nowhere
    std::string path = join(s.folders[size_t(parent)].path, d.name);
    const Sizes sizes{totals[i], clouds[i], d.flags.has(DirFlags::cloud)};
    if (totals[i] < kWholeFolderBytes) {
      s.small.insert_or_assign(hash(path), sizes);  // a colliding key replaces the earlier one
    } else {
      folderOf[i] = int32_t(s.folders.size());
      s.folders.push_back({parent, d.name, std::move(path), sizes});
    }
  }
  buildIndex(s);
  return s;
}

GrowthSnapshot::Lookup GrowthSnapshot::look(std::string_view path, bool countCloud) const {
  if (auto it = index.find(std::string(path)); it != index.end()) {
    const Sizes& s = folders[size_t(it->second)].sizes;
    return {GrowthRow::Amount::exactly(value(s, countCloud)), s.inCloud};
  }
  // Climb to the outermost unrecorded ancestor: the one whose parent is the
  // root or a kept folder. Only it can be a small entry.
  std::string_view top = path;
  for (;;) {
    const std::string_view parent = parentOf(top);
    if (parent.empty() || index.contains(std::string(parent))) break;
    top = parent;
  }
  const auto it = small.find(hash(top));
  if (it == small.end()) return {GrowthRow::Amount::none(), false};
  const int64_t v = value(it->second, countCloud);
  return {top.size() == path.size() ? GrowthRow::Amount::exactly(v) : GrowthRow::Amount::under(v), it->second.inCloud};
}

std::optional<std::string> GrowthSnapshot::encoded() const {
  BinaryWriter body;
  body.put(uint32_t(folders.size()));
  for (const Folder& f : folders) {
    body.put(f.parent);
    body.put(f.name);
    putSizes(body, f.sizes);
  }
  // Any order reads back the same; by key, the keys' high bytes repeat and compress.
  std::vector<std::pair<uint32_t, Sizes>> entries(small.begin(), small.end());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  body.put(uint32_t(entries.size()));
  for (const auto& [key, sizes] : entries) {
    body.put(key);
    putSizes(body, sizes);
  }
  std::optional<std::string> compressed = Lzfse::encode(body.data);
  if (!compressed || compressed->size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;

  const Folder& top = folders.at(0);
  BinaryWriter w;
  w.put(kMagic);
  w.put(kVersion);
  w.put(date);
  w.put(root);
  w.put(uint8_t(cloud ? 1 : 0));
  w.put(top.sizes.bytes);
  w.put(top.sizes.cloud);
  w.put(free);
  w.put(uint32_t(compressed->size()));
  w.data += *compressed;
  return std::move(w.data);
}

std::optional<GrowthSnapshot::Header> GrowthSnapshot::readHeader(BinaryReader& r) {
  if (r.take<uint32_t>() != kMagic || r.failed) return std::nullopt;
  if (r.take<uint32_t>() != kVersion || r.failed) return std::nullopt;
  Header h;
  h.date = r.take<double>();
  h.root = r.string();
  h.cloud = r.take<uint8_t>() == 1;
  h.total = r.take<int64_t>();
  h.cloudTotal = r.take<int64_t>();
  h.free = r.take<int64_t>();
  if (r.failed || h.total < 0 || h.cloudTotal < 0 || h.free < 0) return std::nullopt;
  return h;
}

std::optional<GrowthSnapshot> GrowthSnapshot::decode(std::string_view bytes) {
  BinaryReader r(bytes);
  std::optional<Header> header = readHeader(r);
  if (!header) return std::nullopt;
  const uint32_t length = r.take<uint32_t>();
  if (r.failed || length > r.remaining()) return std::nullopt;
  const std::optional<std::string> body = Lzfse::decode(bytes.substr(r.offset, length));
  if (!body) return std::nullopt;

  BinaryReader b(*body);
  const uint32_t count = b.take<uint32_t>();
  if (b.failed || count < 1 || count > kMostFolders || count > b.remaining() / kFolderRecordBytes) return std::nullopt;
  GrowthSnapshot s;
  s.date = header->date;
  s.root = std::move(header->root);
  s.cloud = header->cloud;
  s.free = header->free;
  s.folders.reserve(count);
  const size_t pathBudget = std::min(Lzfse::kMaxOutput, kPathBytesPerBodyByte * body->size());
  size_t pathBytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    Folder f;
    f.parent = b.take<int32_t>();
    f.name = b.string();
    f.sizes = takeSizes(b);
    if (b.failed || f.sizes.bytes < 0 || f.sizes.cloud < 0) return std::nullopt;
    if (i == 0) {
      if (f.parent != -1) return std::nullopt;
    } else {
      if (f.parent < 0 || uint32_t(f.parent) >= i) return std::nullopt;
      const std::string& parent = s.folders[size_t(f.parent)].path;
      pathBytes += parent.size() + 1 + f.name.size();
      if (pathBytes > pathBudget) return std::nullopt;
      f.path = join(parent, f.name);
    }
    s.folders.push_back(std::move(f));
  }

  const uint32_t smallCount = b.take<uint32_t>();
  if (b.failed || smallCount >= kSmallLimit || smallCount > b.remaining() / kSmallRecordBytes) return std::nullopt;
  s.small.reserve(smallCount);
  for (uint32_t i = 0; i < smallCount; ++i) {
    const auto key = b.take<uint32_t>();
    const Sizes sizes = takeSizes(b);
    if (sizes.bytes < 0 || sizes.cloud < 0) return std::nullopt;
    s.small.insert_or_assign(key, sizes);
  }
  if (b.failed) return std::nullopt;
  buildIndex(s);
  return s;
}

uint32_t GrowthSnapshot::hash(std::string_view path) { return fnv1a32(path); }
