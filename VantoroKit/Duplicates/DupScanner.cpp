// The search: candidates from the file index, then equal length, equal
// sample blocks, then the files that are still alike read side by side.
#include "VantoroKit/Duplicates/DupScanner.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <mutex>
#include <tuple>

#include "Platform/Files/BulkDir.h"
#include "Platform/Files/Files.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Core/HashCache.h"
#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "VantoroKit/Duplicates/DupCompare.h"

namespace {

struct Candidate {
  const IndexedFile* file = nullptr;  // a record of the scan's own tree
  uint32_t dir = 0;                   // its folder's record
};

using Digests = std::vector<std::optional<std::string>>;

// Lengths shared by at most this many short files skip the sample.
constexpr size_t kFewAtOnce = 8;

// Sets of at least this many copies get a new whole digest. Reading a set
// again in a later search costs its copies' length each, at the speed of
// reading; its digest costs one copy's length at the speed of SHA-256, which
// without the processor's SHA instructions is about a third of that: a pair
// is compared again for less than its digest costs, a set of three about
// breaks even the first time it is searched again.
constexpr size_t kDigestFrom = 3;

// Files sampled by a worker at a time: a slice takes about a millisecond.
constexpr size_t kSampleSlice = 64;

// One copy of a set found: what its record in the set is made of.
struct Copy {
  std::string path;
  int64_t size = 0;  // what deleting it frees
  double created = 0;
  DupCopyState seen;
};

}  // namespace

int64_t DupGroup::wasted() const { return tickedSize(files); }

namespace DupScanner {
namespace {

std::vector<std::vector<Copy>> findSets(const std::string& root, int64_t minSize, const PrivateSize& privateSize);

}  // namespace

std::vector<DupGroup> scan(const std::string& root, int64_t minSize, DupKeep keep) {
  // The tree stops at mount points: one volume, one answer. Where blocks are
  // never shared, every copy frees its length and no extent map is read.
  if (!Files::mayShareBlocks(root)) return scan(root, minSize, keep, nullptr);
  return scan(root, minSize, keep, [](const std::string& path) { return Files::privateSize(path); });
}

std::vector<DupGroup> scan(const std::string& root, int64_t minSize, DupKeep keep, const PrivateSize& privateSize) {
  // The index and the search's working lists are gone before the sets are
  // made: a search that finds many sets would otherwise hold both at once.
  std::vector<std::vector<Copy>> sets = findSets(root, minSize, privateSize);
  std::vector<DupGroup> out;
  if (sets.empty()) return out;
  const KeepPlaces places = KeepPlaces::current();
  for (std::vector<Copy>& set : sets) {
    DupGroup group;
    group.size = set.front().seen.length;
    for (Copy& c : set) {
      group.created[c.path] = c.created;
      group.seen[c.path] = c.seen;
      FileItem item;
      item.url = std::move(c.path);
      item.size = c.size;
      item.selected = true;
      group.files.push_back(std::move(item));
    }
    set = {};
    group = apply(keep, std::move(group), places);
    // Copies that share all their blocks with another file free nothing.
    if (group.wasted() > 0) out.push_back(std::move(group));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const DupGroup& a, const DupGroup& b) { return a.wasted() > b.wasted(); });
  return out;
}

namespace {

// The sets of the search, each copy in index order; in no particular order.
std::vector<std::vector<Copy>> findSets(const std::string& root, int64_t minSize, const PrivateSize& privateSize) {
  ScanCounter* counter = ScanCounter::current();
  if (counter) counter->begin("Looking for files");
  const IndexTree tree = FileIndex::shared().tree(root, false, counter);

  // Candidates by length, in index order; hard links count once (the first
  // path stays). Folder paths are made only for the lengths that two files
  // share, and a file's path only once it is read past its sample.
  struct Ref {
    int64_t size;
    uint64_t at;  // folder << 32 | file: index order
  };
  std::vector<Ref> refs;
  for (size_t d = 0; d < tree.dirs.size(); ++d) {
    const IndexedDir& dir = tree.dirs[d];
    if (!dir.alive || dir.files.empty() || dir.flags.has(DirFlags::hidden | DirFlags::package)) continue;
    for (size_t k = 0; k < dir.files.size(); ++k) {
      const IndexedFile& f = dir.files[k];
      if (!f.hidden && f.size >= minSize) refs.push_back({f.size, uint64_t(d) << 32 | k});
    }
  }
  std::sort(refs.begin(), refs.end(),
            [](const Ref& a, const Ref& b) { return a.size != b.size ? a.size < b.size : a.at < b.at; });
  std::vector<Candidate> sameSize;
  std::vector<size_t> bucketEnds;  // where each length's run of sameSize ends
  std::vector<std::string> folders(tree.dirs.size());
  std::vector<std::pair<uint64_t, size_t>> ids;  // of the run at hand: hard links share their length
  std::vector<char> linked;                      // a later path of a file already in the run
  for (size_t begin = 0, end; begin < refs.size(); begin = end) {
    for (end = begin + 1; end < refs.size() && refs[end].size == refs[begin].size;) ++end;
    if (end - begin < 2) continue;
    auto fileOf = [&](size_t r) -> const IndexedFile& {
      return tree.dirs[refs[r].at >> 32].files[refs[r].at & 0xFFFFFFFFu];
    };
    ids.clear();
    for (size_t r = begin; r < end; ++r)
      if (fileOf(r).fileID != 0) ids.push_back({fileOf(r).fileID, r});
    std::sort(ids.begin(), ids.end());
    linked.assign(end - begin, 0);
    for (size_t k = 1; k < ids.size(); ++k)
      if (ids[k].first == ids[k - 1].first) linked[ids[k].second - begin] = 1;
    const size_t before = sameSize.size();
    for (size_t r = begin; r < end; ++r) {
      if (linked[r - begin]) continue;
      const uint32_t dir = uint32_t(refs[r].at >> 32);
      if (folders[dir].empty()) folders[dir] = tree.path(int(dir));
      sameSize.push_back({&fileOf(r), dir});
    }
    if (sameSize.size() - before < 2) {
      sameSize.resize(before);
    } else {
      bucketEnds.push_back(sameSize.size());
    }
  }
  refs = {};
  // The full path of candidate i, into `into`.
  auto pathInto = [&](size_t i, std::string& into) {
    const std::string& folder = folders[sameSize[i].dir];
    into.assign(folder);
    if (folder != "/") into += '/';
    into += sameSize[i].file->name;
  };
  // The paths of the files read past their sample, by candidate; made on
  // one thread, before the workers read them.
  std::vector<std::string> paths;
  auto makePaths = [&](const std::vector<size_t>& files) {
    if (paths.empty()) paths.resize(sameSize.size());
    for (size_t i : files)
      if (paths[i].empty()) pathInto(i, paths[i]);
  };

  // Whole digests the cache still holds for the longer files. A length whose
  // files are all known needs no reading: its sets are those of the digests.
  if (counter) counter->begin("Comparing files of the same size", int64_t(sameSize.size()));
  HashCache cache;
  Digests known;  // one slot per candidate, or none when the cache is empty
  if (cache.size() > 0) {
    known.resize(sameSize.size());
    // Each answer checks the file on disk: on the workers.
    std::vector<size_t> longer;
    for (size_t i = sameSize.size(); i-- > 0;)
      if (sameSize[i].file->size > kFullPassAbove) longer.push_back(i);
    makePaths(longer);
    Parallel::drain(std::move(longer), [&](size_t i) {
      known[i] = cache.get(paths[i], *sameSize[i].file);  // each slot is written by one worker only
      return std::vector<size_t>{};
    });
  }
  std::vector<std::vector<size_t>> sets;  // indices into sameSize, in order
  std::vector<size_t> unsettled;
  // A few short files of one length are compared at once, their first block
  // first: the sample would be that block, and a copy would be opened twice.
  std::vector<std::vector<size_t>> direct;
  for (size_t b = 0, begin = 0; b < bucketEnds.size(); begin = bucketEnds[b++]) {
    const size_t end = bucketEnds[b];
    const bool all = !known.empty() && std::all_of(known.begin() + long(begin), known.begin() + long(end),
                                                   [](const auto& d) { return d.has_value(); });
    if (!all && sameSize[begin].file->size <= DupCompare::kShortFile && end - begin <= kFewAtOnce) {
      direct.emplace_back();
      for (size_t i = begin; i < end; ++i) direct.back().push_back(i);
      if (counter)
        for (size_t i = begin; i < end; ++i) counter->step();
      continue;
    }
    if (!all) {
      for (size_t i = begin; i < end; ++i) unsettled.push_back(i);
      continue;
    }
    std::unordered_map<std::string, size_t> byDigest;
    for (size_t i = begin; i < end; ++i) {
      auto [it, fresh] = byDigest.emplace(*known[i], sets.size());
      if (fresh) sets.emplace_back();
      sets[it->second].push_back(i);
    }
  }

  // Readers only where something is read.
  const size_t readers = unsettled.empty() && direct.empty() ? 1 : DupCompare::readersFor(root);

  // A few small blocks of each file: most files of a shared length differ
  // there, and then nothing more of them is read or digested. The first
  // block of each first; the middle and last ones only of the longer files
  // that still share a length and a first block.
  std::vector<std::vector<size_t>> groups;  // indices into sameSize, in order
  {
    // A file's key with its length and its place in the list sampled.
    struct Keyed {
      int64_t length = 0;
      uint64_t key = 0;
      uint32_t at = 0;
      bool read = false;  // the blocks could be read
    };
    // The keys of `files` from `blocks`, each mixed with its `prior` key when
    // given. Each file of the first pass is a step of the phase.
    auto keysOf = [&](const std::vector<size_t>& files, DupCompare::Blocks blocks, const uint64_t* prior) {
      std::vector<Keyed> keys(files.size());
      // One reader on a spinning disk, which would seek between files read
      // at once; but blocks in the page cache cost it nothing, so every
      // worker reads those first and leaves it the rest.
      const bool oneHead = readers == 1;
      std::vector<size_t> fromDisk;  // positions in `files`
      std::mutex fromDiskLock;
      auto sample = [&](size_t k, std::string& path, bool* notCached) {
        const int64_t length = sameSize[files[k]].file->size;
        pathInto(files[k], path);
        const std::optional<uint64_t> key = DupCompare::sampleKey(path, length, blocks, notCached);
        if (notCached && *notCached) return;
        keys[k] = {length, key.value_or(0), uint32_t(k), key.has_value()};
        if (key && prior) keys[k].key = (prior[k] ^ *key * 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
        if (counter && blocks == DupCompare::Blocks::first) counter->step();
      };
      // Each file is an open and a small read, the system's work, which runs
      // in parallel: small slices, so a worker held up on a busy machine
      // leaves the rest to the others.
      Parallel::forRanges(files.size(), kSampleSlice, [&](size_t begin, size_t end) {
        std::string path;
        for (size_t k = begin; k < end; ++k) {
          bool notCached = false;
          sample(k, path, oneHead ? &notCached : nullptr);
          if (notCached) {
            std::lock_guard lock(fromDiskLock);
            fromDisk.push_back(k);
          }
        }
      });
      std::sort(fromDisk.begin(), fromDisk.end());
      std::string path;
      for (size_t k : fromDisk) sample(k, path, nullptr);
      return keys;
    };
    // `files` grouped by length and key, each group in order with its key;
    // groups of one and files not read left out.
    auto groupBy = [&](const std::vector<size_t>& files, std::vector<Keyed> keys) {
      std::erase_if(keys, [](const Keyed& k) { return !k.read; });
      std::sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.length, a.key, a.at) < std::tie(b.length, b.key, b.at);
      });
      std::vector<std::pair<uint64_t, std::vector<size_t>>> out;
      for (size_t begin = 0, end; begin < keys.size(); begin = end) {
        for (end = begin + 1;
             end < keys.size() && keys[end].length == keys[begin].length && keys[end].key == keys[begin].key;)
          ++end;
        if (end - begin < 2) continue;
        out.emplace_back(keys[begin].key, std::vector<size_t>{});
        for (size_t k = begin; k < end; ++k) out.back().second.push_back(files[keys[k].at]);
      }
      return out;
    };
    std::vector<size_t> longer;     // in groups by their first block
    std::vector<uint64_t> firstOf;  // the first block's key of each of them
    for (auto& [key, g] : groupBy(unsettled, keysOf(unsettled, DupCompare::Blocks::first, nullptr))) {
      if (sameSize[g.front()].file->size <= DupCompare::kShortFile) {
        groups.push_back(std::move(g));
      } else {
        longer.insert(longer.end(), g.begin(), g.end());
        firstOf.insert(firstOf.end(), g.size(), key);
      }
    }
    // Both keys together: files that differ in the first block stay apart.
    for (auto& [key, g] : groupBy(longer, keysOf(longer, DupCompare::Blocks::middleAndLast, firstOf.data())))
      groups.push_back(std::move(g));
  }
  const size_t sampledGroups = groups.size();
  std::move(direct.begin(), direct.end(), std::back_inserter(groups));
  for (const auto& g : groups) makePaths(g);

  // The groups read side by side: one read of each file compares it with the
  // others. The phase counts the files read whole, those over kFullPassAbove;
  // the shorter ones' whole is little more than their sample, and they are
  // compared on the way.
  auto readWhole = [&](const std::vector<size_t>& g) { return sameSize[g.front()].file->size > kFullPassAbove; };
  size_t members = 0;
  for (const auto& g : groups)
    if (readWhole(g)) members += g.size();
  if (counter) counter->begin("Checking contents", int64_t(members));
  std::vector<size_t> order(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) order[g] = g;
  // The largest groups first, so no long one starts last.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return groups[a].size() * uint64_t(sameSize[groups[a].front()].file->size) >
           groups[b].size() * uint64_t(sameSize[groups[b].front()].file->size);
  });
  std::mutex setsLock;
  // The whole digests kept for a set of long files just found identical.
  // One the cache holds for a copy holds for every copy: the others get it
  // without a digest being made. Else one is made, reading a copy again, only
  // where a later search can use it and would pay more to compare the set
  // again: a set of kDigestFrom or more, all of whose length and samples it
  // is (else that search reads them all anyway), read from the disk (files in
  // the page cache are read again for less).
  auto keepDigests = [&](const std::vector<size_t>& set, int64_t length, bool cached, bool wholeGroup) {
    std::optional<std::string> held;
    for (size_t i : set) {
      if (known.empty() || !known[i]) continue;
      if (held && *held != *known[i]) {  // the cache contradicts the bytes: a new digest settles it
        held.reset();
        break;
      }
      held = known[i];
    }
    size_t from = 0;  // the first copy still to get it
    if (!held) {
      if (set.size() < kDigestFrom || !wholeGroup || cached) return;
      held = DupCompare::digest(paths[set.front()], length);
      // Of the copy as the index saw it, or of none: then nothing is kept.
      if (!held || !cache.put(paths[set.front()], *sameSize[set.front()].file, *held)) return;
      from = 1;
    }
    for (size_t k = from; k < set.size(); ++k)
      if (known.empty() || known[set[k]] != held) cache.put(paths[set[k]], *sameSize[set[k]].file, *held);
  };
  // False, with nothing found, when `cachedOnly` and some bytes would come from the disk.
  auto compareGroup = [&](size_t g, bool cachedOnly) {
    const std::vector<size_t>& group = groups[g];
    const int64_t length = sameSize[group.front()].file->size;
    // Every file's whole digest still in the cache: nothing to read.
    if (!known.empty() && std::all_of(group.begin(), group.end(), [&](size_t i) { return known[i].has_value(); })) {
      std::unordered_map<std::string, std::vector<size_t>> byDigest;
      for (size_t i : group) byDigest[*known[i]].push_back(i);
      std::lock_guard lock(setsLock);
      for (auto& [digest, set] : byDigest) sets.push_back(std::move(set));
      if (counter)
        for (size_t k = 0; k < group.size(); ++k) counter->step();
      return true;
    }
    // The group's paths are lent to the comparison, not copied: no other
    // group has them.
    std::vector<std::string> members;
    members.reserve(group.size());
    for (size_t i : group) members.push_back(std::move(paths[i]));
    const bool whole = readWhole(group);
    // Byte for byte decides, at the speed of reading.
    bool notCached = false;
    const std::vector<DupCompare::Set> found = DupCompare::compare(
        members, length,
        [&] {
          if (counter && whole) counter->step();
        },
        g < sampledGroups ? 0 : DupCompare::kSampleBlock, cachedOnly ? DupCompare::kReaders : readers,
        cachedOnly ? &notCached : nullptr);
    for (size_t m = 0; m < group.size(); ++m) paths[group[m]] = std::move(members[m]);
    if (notCached) return false;
    size_t inSets = 0;
    for (const DupCompare::Set& s : found) inSets += s.members.size();
    for (const DupCompare::Set& s : found) {
      std::vector<size_t> set;
      for (size_t m : s.members) set.push_back(group[m]);
      if (whole) keepDigests(set, length, s.cached, inSets == group.size());
      std::lock_guard lock(setsLock);
      sets.push_back(std::move(set));
    }
    return true;
  };
  // As many readers as one comparison uses, each taking the next group. On a
  // spinning disk, groups whose files the page cache holds are compared as
  // on a solid-state one, and the one reader then takes the rest in order.
  const bool oneHead = readers == 1;
  std::vector<size_t> fromDisk;  // positions in `order`
  std::mutex fromDiskLock;
  std::atomic<size_t> nextGroup{0};
  Parallel::forRanges(std::min(order.size(), oneHead ? DupCompare::kReaders : readers), 1, [&](size_t, size_t) {
    for (size_t k; (k = nextGroup++) < order.size();) {
      if (compareGroup(order[k], oneHead)) continue;
      std::lock_guard lock(fromDiskLock);
      fromDisk.push_back(k);
    }
  });
  std::sort(fromDisk.begin(), fromDisk.end());
  for (size_t k : fromDisk) compareGroup(order[k], false);
  DupCompare::releaseBuffers();
  cache.save();
  std::erase_if(sets, [](const std::vector<size_t>& s) { return s.size() < 2; });

  // Private sizes need one extent-map read per copy: on the workers too.
  std::vector<size_t> copies;
  for (const auto& s : sets) copies.insert(copies.end(), s.begin(), s.end());
  std::vector<int64_t> sizes(sameSize.size(), 0);
  for (size_t i : copies) sizes[i] = sameSize[i].file->size;
  if (privateSize)
    Parallel::drain(std::move(copies), [&](size_t i) {
      // Its unshared blocks where the volume shares blocks between files, else the set's length.
      sizes[i] = privateSize(paths[i]).value_or(sameSize[i].file->size);
      return std::vector<size_t>{};
    });

  std::vector<std::vector<Copy>> out;
  out.reserve(sets.size());
  for (const auto& s : sets) {
    out.emplace_back();
    out.back().reserve(s.size());
    for (size_t i : s) {
      const IndexedFile& f = *sameSize[i].file;
      out.back().push_back({std::move(paths[i]), sizes[i], f.created, DupCopyState{f.fileID, f.size, f.changed}});
    }
  }
  return out;
}

}  // namespace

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
