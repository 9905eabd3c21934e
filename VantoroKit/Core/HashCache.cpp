#include "VantoroKit/Core/HashCache.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "Platform/Files/BulkDir.h"
#include "Platform/Files/FileLock.h"
#include "Platform/Files/Files.h"
#include "Platform/Files/Paths.h"
#include "Platform/Formats/PlistShape.h"
#include "Platform/Text/Utf8.h"

namespace {

constexpr size_t kPruneAbove = 200'000;

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// The file as it is on disk now, compared with what the index saw.
bool unchanged(const std::string& path, uint64_t id, int64_t size, double changed) {
  auto now = BulkDir::attributes(path.c_str());
  return now && now->type == BulkDir::kRegular && now->inode == id && now->size == size && now->changed == changed;
}

// The cache is a dictionary of dictionaries of plain values: nothing nests deeper.
constexpr PlistShape::Limits kCacheShape{.maxDepth = 2};

// A binary property list ("bplist00") of the cache's one shape, written
// directly: libplist 2.2's encoder takes time quadratic in the entry count
// (over a minute for 200,000 entries). Big-endian throughout, objects in
// order: the top dictionary, the four shared value keys, then per entry its
// path, its dictionary and the dictionary's four values. Entries whose path
// is not UTF-8 cannot be property-list text and are left out.
class PlistWriter {
 public:
  std::string out = "bplist00";

  void begin() { offsets_.push_back(out.size()); }
  void be(uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += char(uint8_t(v >> (8 * i)));
  }
  static int width(uint64_t v) { return v < 0x100 ? 1 : v < 0x10000 ? 2 : v <= 0xFFFFFFFFull ? 4 : 8; }
  void intObject(uint64_t v) {
    begin();
    if (v > uint64_t(INT64_MAX)) {  // 16 bytes, high half zero
      out += char(0x14);
      be(0, 8);
      be(v, 8);
      return;
    }
    int w = width(v);
    out += char(0x10 | (w == 1 ? 0 : w == 2 ? 1 : w == 4 ? 2 : 3));
    be(v, w);
  }
  void realObject(double d) {
    begin();
    out += char(0x23);
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    be(bits, 8);
  }
  void marker(uint8_t kind, uint64_t count) {
    if (count < 15) {
      out += char(kind | count);
      return;
    }
    out += char(kind | 0xF);
    int w = width(count);
    out += char(0x10 | (w == 1 ? 0 : w == 2 ? 1 : w == 4 ? 2 : 3));
    be(count, w);
  }
  // REQUIRES: `s` is valid UTF-8.
  void stringObject(std::string_view s) {
    begin();
    bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return uint8_t(c) < 0x80; });
    if (ascii) {
      marker(0x50, s.size());
      out.append(s.data(), s.size());
      return;
    }
    std::u16string units;
    for (size_t i = 0; i < s.size();) {
      uint8_t c = uint8_t(s[i]);
      int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
      for (int k = 1; k < n; ++k) cp = (cp << 6) | (uint8_t(s[i + size_t(k)]) & 0x3F);
      i += size_t(n);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        units += char16_t(0xD800 + (cp >> 10));
        units += char16_t(0xDC00 + (cp & 0x3FF));
      } else {
        units += char16_t(cp);
      }
    }
    marker(0x60, units.size());
    for (char16_t u : units) be(u, 2);
  }
  void dictObject(const std::vector<uint64_t>& keys, const std::vector<uint64_t>& values, int ref) {
    begin();
    marker(0xD0, keys.size());
    for (uint64_t k : keys) be(k, ref);
    for (uint64_t v : values) be(v, ref);
  }
  void finish(uint64_t objects, int ref) {
    uint64_t table = out.size();
    int off = width(table);
    for (uint64_t o : offsets_) be(o, off);
    out.append(6, '\0');
    out += char(off);
    out += char(ref);
    be(objects, 8);
    be(0, 8);
    be(table, 8);
  }

 private:
  std::vector<uint64_t> offsets_;
};

}  // namespace

std::string HashCache::file() { return Paths::ownCaches() + "/hashes.plist"; }

HashCache::HashCache() {
  Files::ReadResult bytes = Files::readAll(file());
  if (bytes.error == 0) load(bytes.data);
}

HashCache::HashCache(std::string_view plist) { load(plist); }

void HashCache::load(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > UINT32_MAX) return;
  if (!PlistShape::safeToParse(bytes, kCacheShape)) return;
  plist_t raw = nullptr;
  // libplist 2.2 returns nothing: only the output tells success.
  plist_from_memory(bytes.data(), uint32_t(bytes.size()), &raw);
  Plist root(raw);
  if (!root || plist_get_node_type(raw) != PLIST_DICT) return;

  std::unordered_map<std::string, Entry> read;
  read.reserve(plist_dict_get_size(raw));
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(raw, &it);
  if (!it) return;
  bool complete = true;
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(raw, it, &key, &value);
    if (!value) {
      std::free(key);
      break;
    }
    std::unique_ptr<char, decltype(&std::free)> keep(key, &std::free);
    plist_t id = plist_dict_get_item(value, "id");
    plist_t size = plist_dict_get_item(value, "size");
    plist_t changed = plist_dict_get_item(value, "changed");
    plist_t hash = plist_dict_get_item(value, "hash");
    if (!key || plist_get_node_type(value) != PLIST_DICT || plist_get_node_type(id) != PLIST_UINT ||
        plist_get_node_type(size) != PLIST_UINT || plist_get_node_type(changed) != PLIST_REAL ||
        plist_get_node_type(hash) != PLIST_STRING) {
      complete = false;
      break;
    }
    Entry e;
    uint64_t u = 0;
    plist_get_uint_val(id, &u);
    e.id = u;
    plist_get_uint_val(size, &u);
    e.size = int64_t(u);
    plist_get_real_val(changed, &e.changed);
    uint64_t len = 0;
    const char* p = plist_get_string_ptr(hash, &len);
    if (!p) {
      complete = false;
      break;
    }
    e.hash.assign(p, len);
    read[key] = std::move(e);
  }
  std::free(it);
  if (complete) {
    std::lock_guard g(lock_);
    entries_ = std::move(read);
  }
}

std::optional<std::string> HashCache::get(const std::string& path, const IndexedFile& f) const {
  Entry e;
  {
    std::lock_guard g(lock_);
    auto it = entries_.find(path);
    if (it == entries_.end()) return std::nullopt;
    e = it->second;
  }
  if (e.id != f.fileID || e.size != f.size || e.changed != f.changed || f.changed <= 0) return std::nullopt;
  // The index may be a moment behind the disk; a digest of another state is worse than none.
  if (!unchanged(path, e.id, e.size, e.changed)) return std::nullopt;
  return e.hash;
}

bool HashCache::put(const std::string& path, const IndexedFile& f, const std::string& hash) {
  if (!unchanged(path, f.fileID, f.size, f.changed)) return false;
  std::lock_guard g(lock_);
  entries_[path] = Entry{f.fileID, f.size, f.changed, hash};
  dirty_ = true;
  return true;
}

size_t HashCache::size() const {
  std::lock_guard g(lock_);
  return entries_.size();
}

void HashCache::save() {
  std::lock_guard g(lock_);
  if (!dirty_) return;
  if (entries_.size() > kPruneAbove) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      auto a = BulkDir::attributes(it->first.c_str(), true);
      it = a ? std::next(it) : entries_.erase(it);
    }
  }
  const std::string path = file();
  Paths::makePrivateFolder(path.substr(0, path.rfind('/')));
  // The paths of the user's files are the user's alone.
  AtomicFile::write(path, encodedLocked(), 0600);
  dirty_ = false;
}

std::string HashCache::encoded() const {
  std::lock_guard g(lock_);
  return encodedLocked();
}

std::string HashCache::encodedLocked() const {
  std::vector<const std::pair<const std::string, Entry>*> kept;
  kept.reserve(entries_.size());
  for (const auto& kv : entries_)
    if (Utf8::valid(kv.first)) kept.push_back(&kv);
  // In path order, so equal caches give equal files.
  std::sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  const uint64_t n = kept.size();
  const uint64_t objects = 5 + 6 * n;
  const int ref = objects < 0x100 ? 1 : objects < 0x10000 ? 2 : objects <= 0xFFFFFFFFull ? 4 : 8;
  PlistWriter w;
  w.out.reserve(64 + n * 150);
  std::vector<uint64_t> keys(n), values(n);
  for (uint64_t i = 0; i < n; ++i) {
    keys[i] = 5 + 6 * i;
    values[i] = 6 + 6 * i;
  }
  w.dictObject(keys, values, ref);
  for (const char* k : {"id", "size", "changed", "hash"}) w.stringObject(k);
  const std::vector<uint64_t> fieldKeys = {1, 2, 3, 4};
  for (uint64_t i = 0; i < n; ++i) {
    const auto& [path, e] = *kept[i];
    const uint64_t base = 5 + 6 * i;
    w.stringObject(path);
    w.dictObject(fieldKeys, {base + 2, base + 3, base + 4, base + 5}, ref);
    w.intObject(e.id);
    w.intObject(uint64_t(e.size));
    w.realObject(e.changed);
    w.stringObject(Utf8::valid(e.hash) ? e.hash : std::string());
  }
  w.finish(objects, ref);
  return std::move(w.out);
}
