#include "VantoroKit/Growth/Growth.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace {

using Amount = GrowthRow::Amount;

__int128 exact(const Amount& a) { return a.kind == Amount::Kind::exactly ? a.value : 0; }

std::string_view parentPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

int64_t rootTotal(const GrowthSnapshot& s, bool countCloud) {
  if (s.folders.empty()) return 0;  // never from make() or decode()
  const GrowthSnapshot::Sizes& r = s.folders.front().sizes;
  if (countCloud) return r.bytes;
  const __int128 d = __int128(r.bytes) - r.cloud;
  return int64_t(std::clamp<__int128>(d, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
}

struct GrowthCandidate {
  std::string_view path;  // into one of the snapshots
  Amount before, after;
  __int128 change;
};

// The largest and the smallest change among a folder's children.
struct Extremes {
  __int128 most = 0, least = 0;
};

std::string fullPath(const std::string& root, std::string_view path) {
  std::string out = root == "/" ? std::string() : root;
  out += '/';
  out += path;
  return out;
}

}  // namespace

std::string GrowthRow::name() const {
  std::string_view p = path;
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  const size_t slash = p.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  return last.empty() ? path : std::string(last);
}

namespace Growth {

__int128 change(const GrowthRow& row) { return exact(row.after) - exact(row.before); }

std::vector<GrowthRow> diff(const GrowthSnapshot& older, const GrowthSnapshot& newer, int64_t minChange, int limit) {
  const bool countCloud = older.cloud && newer.cloud;
  std::vector<GrowthCandidate> all;
  all.reserve(newer.folders.size() + older.folders.size());
  std::unordered_map<std::string_view, Extremes> children;
  children.reserve(newer.folders.size() + older.folders.size());

  auto consider = [&](std::string_view path) {
    const GrowthSnapshot::Lookup before = older.look(path, countCloud);
    const GrowthSnapshot::Lookup after = newer.look(path, countCloud);
    if (!countCloud && (before.inCloud || after.inCloud)) return;
    const __int128 c = exact(after.amount) - exact(before.amount);
    all.push_back({path, before.amount, after.amount, c});
    // Every row counts for its parent, however small its own change.
    auto [it, added] = children.try_emplace(parentPath(path), Extremes{c, c});
    if (!added) {
      it->second.most = std::max(it->second.most, c);
      it->second.least = std::min(it->second.least, c);
    }
  };
  for (size_t i = 1; i < newer.folders.size(); ++i) consider(newer.folders[i].path);
  for (size_t i = 1; i < older.folders.size(); ++i)
    if (!newer.index.contains(older.folders[i].path)) consider(older.folders[i].path);

  std::vector<const GrowthCandidate*> grown, shrunk;
  for (const GrowthCandidate& c : all) {
    if (c.change == 0 || (c.change > 0 ? c.change : -c.change) < minChange) continue;
    if (auto it = children.find(c.path); it != children.end()) {
      // One child alone explaining 80 % of the change in the same direction takes its place.
      if (c.change > 0 && 5 * it->second.most >= 4 * c.change) continue;
      if (c.change < 0 && 5 * it->second.least <= 4 * c.change) continue;
    }
    (c.change > 0 ? grown : shrunk).push_back(&c);
  }

  auto take = [&](std::vector<const GrowthCandidate*>& part, bool largestFirst, std::vector<GrowthRow>& out) {
    const size_t n = std::min(part.size(), size_t(std::max(limit, 0)));
    std::partial_sort(part.begin(), part.begin() + ptrdiff_t(n), part.end(),
                      [largestFirst](const GrowthCandidate* a, const GrowthCandidate* b) {
                        if (a->change != b->change) return largestFirst ? a->change > b->change : a->change < b->change;
                        return a->path < b->path;
                      });
    for (size_t i = 0; i < n; ++i) {
      const GrowthCandidate& c = *part[i];
      out.push_back({std::string(c.path), fullPath(newer.root, c.path), c.before, c.after});
    }
  };
  std::vector<GrowthRow> rows;
  take(grown, true, rows);
  take(shrunk, false, rows);
  return rows;
}

GrowthSummary summary(const GrowthSnapshot& older, const GrowthSnapshot& newer) {
  const bool countCloud = older.cloud && newer.cloud;
  return {older.date, newer.date, rootTotal(older, countCloud), rootTotal(newer, countCloud), older.free,
          newer.free, countCloud};
}

}  // namespace Growth
