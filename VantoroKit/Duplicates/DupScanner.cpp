// The search: candidates from the file index, then equal length, equal head
// and tail digest, equal full digest.
#include "VantoroKit/Duplicates/DupScanner.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_set>

#include "Platform/Files/BulkDir.h"
#include "Platform/Files/Files.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Core/HashCache.h"
#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/ScanCounter.h"

namespace {

struct Candidate {
  std::string path;
  const IndexedFile* file = nullptr;  // a record of the scan's own tree
};

using Digests = std::vector<std::optional<std::string>>;

// `digest(i)` for i in 0..n-1 on the parallel workers, one slot per
// candidate in order; each finished file adds 1 to `done` when `counter` is given.
Digests hashAll(size_t n, ScanCounter* counter, const std::function<std::optional<std::string>(size_t)>& digest) {
  Digests out(n);
  std::vector<size_t> work(n);
  // The work list is taken from its end: reversed, the files go in list order.
  for (size_t i = 0; i < n; ++i) work[i] = n - 1 - i;
  Parallel::drain(std::move(work), [&](size_t i) {
    out[i] = digest(i);  // each slot is written by one worker only
    if (counter) counter->step();
    return std::vector<size_t>{};
  });
  return out;
}

}  // namespace

int64_t DupGroup::wasted() const { return tickedSize(files); }

namespace DupScanner {

std::vector<DupGroup> scan(const std::string& root, int64_t minSize, DupKeep keep) {
  return scan(root, minSize, keep, [](const std::string& path) { return Files::privateSize(path); });
}

std::vector<DupGroup> scan(const std::string& root, int64_t minSize, DupKeep keep, const PrivateSize& privateSize) {
  ScanCounter* counter = ScanCounter::current();
  if (counter) counter->begin("Looking for files");
  const IndexTree tree = FileIndex::shared().tree(root, false, counter);

  // Candidates by length, in index order; hard links count once (the first path stays).
  std::map<int64_t, std::vector<Candidate>> bySize;
  std::unordered_set<uint64_t> seenIDs;
  for (size_t d = 0; d < tree.dirs.size(); ++d) {
    const IndexedDir& dir = tree.dirs[d];
    if (!dir.alive || dir.files.empty() || dir.flags.has(DirFlags::hidden | DirFlags::package)) continue;
    const std::string folder = tree.path(int(d));
    for (const IndexedFile& f : dir.files) {
      if (f.hidden || f.size < minSize) continue;
      if (f.fileID != 0 && !seenIDs.insert(f.fileID).second) continue;
      bySize[f.size].push_back({folder == "/" ? "/" + f.name : folder + "/" + f.name, &f});
    }
  }
  std::vector<Candidate> sameSize;
  std::vector<size_t> bucketEnds;  // where each length's run of sameSize ends
  for (auto& [size, list] : bySize) {
    if (list.size() < 2) continue;
    for (auto& c : list) sameSize.push_back(std::move(c));
    bucketEnds.push_back(sameSize.size());
  }
  bySize.clear();

  // Whole digests the cache still holds for the longer files. A length whose
  // files are all known needs no head and tail: equal contents have equal
  // heads and tails, so its sets are those of the whole digests.
  if (counter) counter->begin("Comparing files of the same size", int64_t(sameSize.size()));
  HashCache cache;
  const Digests known = hashAll(sameSize.size(), nullptr, [&](size_t i) -> std::optional<std::string> {
    const Candidate& c = sameSize[i];
    if (c.file->size <= kFullPassAbove) return std::nullopt;
    return cache.get(c.path, *c.file);
  });
  std::vector<bool> settled(sameSize.size(), false);
  for (size_t b = 0, begin = 0; b < bucketEnds.size(); begin = bucketEnds[b++]) {
    const bool all = std::all_of(known.begin() + long(begin), known.begin() + long(bucketEnds[b]),
                                 [](const auto& d) { return d.has_value(); });
    std::fill(settled.begin() + long(begin), settled.begin() + long(bucketEnds[b]), all);
  }

  // Head and tail; for files up to twice the head that covers the whole file.
  const Digests partial = hashAll(sameSize.size(), counter, [&](size_t i) -> std::optional<std::string> {
    if (settled[i]) return "=" + *known[i];  // never equal to a head-and-tail digest
    const Candidate& c = sameSize[i];
    const int64_t length = c.file->size;
    return FS::hash(c.path, kPartialHead, length > kPartialHead ? kPartialTail : 0, length);
  });
  std::vector<std::vector<size_t>> groups;  // indices into sameSize, in order
  {
    std::unordered_map<std::string, size_t> byKey;
    for (size_t i = 0; i < sameSize.size(); ++i) {
      if (!partial[i]) continue;
      const std::string key = std::to_string(sameSize[i].file->size) + ":" + *partial[i];
      auto [it, fresh] = byKey.emplace(key, groups.size());
      if (fresh) groups.emplace_back();
      groups[it->second].push_back(i);
    }
    std::erase_if(groups, [](const std::vector<size_t>& g) { return g.size() < 2; });
  }

  // Whole files of the longer sets, from the hash cache where it still holds.
  std::vector<size_t> full;  // indices into sameSize
  for (const auto& g : groups) {
    if (sameSize[g.front()].file->size > kFullPassAbove) full.insert(full.end(), g.begin(), g.end());
  }
  if (counter) counter->begin("Checking contents", int64_t(full.size()));
  const Digests fullDigests = hashAll(full.size(), counter, [&](size_t k) {
    const size_t i = full[k];
    if (known[i]) return known[i];
    const Candidate& c = sameSize[i];
    auto digest = FS::hash(c.path, std::nullopt, 0, c.file->size);
    if (digest) cache.put(c.path, *c.file, *digest);
    return digest;
  });
  cache.save();
  Digests whole(sameSize.size());
  for (size_t k = 0; k < full.size(); ++k) whole[full[k]] = fullDigests[k];

  // Final sets: a short set as it is, a longer one split by full digest.
  std::vector<std::vector<size_t>> sets;
  for (const auto& g : groups) {
    if (sameSize[g.front()].file->size <= kFullPassAbove) {
      sets.push_back(g);
      continue;
    }
    std::unordered_map<std::string, size_t> byDigest;
    for (size_t i : g) {
      const auto& digest = whole[i];
      if (!digest) continue;
      auto [it, fresh] = byDigest.emplace(*digest, sets.size());
      if (fresh) sets.emplace_back();
      sets[it->second].push_back(i);
    }
  }
  std::erase_if(sets, [](const std::vector<size_t>& s) { return s.size() < 2; });

  // Private sizes need one extent-map read per copy: on the workers too.
  std::vector<size_t> copies;
  for (const auto& s : sets) copies.insert(copies.end(), s.begin(), s.end());
  std::vector<int64_t> sizes(sameSize.size(), 0);
  Parallel::drain(std::move(copies), [&](size_t i) {
    // Its unshared blocks where the volume shares blocks between files, else the set's length.
    sizes[i] = privateSize(sameSize[i].path).value_or(sameSize[i].file->size);
    return std::vector<size_t>{};
  });

  const KeepPlaces places = KeepPlaces::current();
  std::vector<DupGroup> out;
  for (const auto& s : sets) {
    DupGroup group;
    group.size = sameSize[s.front()].file->size;
    for (size_t i : s) {
      const Candidate& c = sameSize[i];
      FileItem item;
      item.url = c.path;
      item.size = sizes[i];
      item.selected = true;
      group.files.push_back(std::move(item));
      group.created[c.path] = c.file->created;
      group.seen[c.path] = DupCopyState{c.file->fileID, c.file->size, c.file->changed};
    }
    group = apply(keep, std::move(group), places);
    // Copies that share all their blocks with another file free nothing.
    if (group.wasted() > 0) out.push_back(std::move(group));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const DupGroup& a, const DupGroup& b) { return a.wasted() > b.wasted(); });
  return out;
}

bool keepsACopy(const DupGroup& group) {
  for (const FileItem& f : group.files) {
    if (f.selected) continue;
    auto it = group.seen.find(f.url);
    if (it == group.seen.end()) continue;
    auto now = BulkDir::attributes(f.url.c_str());
    if (now && now->type == BulkDir::kRegular && now->inode == it->second.fileID && now->size == it->second.length &&
        now->changed == it->second.changed) {
      return true;
    }
  }
  return false;
}

}  // namespace DupScanner
