#include "VantoroKit/SimilarPhotos/SimilarScanner.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "Platform/Files/BulkDir.h"
#include "Platform/System/Memory.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/PhotoFiles.h"
#include "VantoroKit/Core/ScanCounter.h"

int64_t SimilarGroup::wasted() const { return tickedSize(files); }

namespace SimilarScanner {

namespace {

struct Candidate {
  std::string path;
  double date = 0;  // creation time, seconds since 1970
  int64_t size = 0;
};

// The photos below `root` in the index's order (parents before children).
std::vector<Candidate> candidates(const IndexTree& tree) {
  std::vector<Candidate> out;
  for (size_t d = 0; d < tree.dirs.size(); ++d) {
    const IndexedDir& dir = tree.dirs[d];
    if (!dir.alive || dir.files.empty() || dir.flags.has(DirFlags::hidden | DirFlags::package)) continue;
    const std::string folder = tree.path(int(d));
    for (const IndexedFile& f : dir.files) {
      if (f.hidden || !PhotoFiles::isCandidate(f.name, f.size)) continue;
      out.push_back({folder == "/" ? "/" + f.name : folder + "/" + f.name, f.created, f.size});
    }
  }
  return out;
}

}  // namespace

Result scan(const std::string& root) {
  return scan(
      root, [](const std::string& path, ImageSource::Failure& why) { return FeaturePrint::of(path, &why); },
      // Only whether a pair lies below the threshold counts here.
      [](const FeaturePrint& a, const FeaturePrint& b) { return FeaturePrint::distance(a, b, kThreshold); });
}

Result scan(const std::string& root, const PrintFunction& print, const DistanceFunction& distance) {
  ScanCounter* counter = ScanCounter::current();
  if (counter) counter->begin("Looking for photos");
  std::vector<Candidate> photos = candidates(FileIndex::shared().tree(root, false, counter));
  std::stable_sort(photos.begin(), photos.end(),
                   [](const Candidate& a, const Candidate& b) { return a.date < b.date; });
  const size_t n = photos.size();
  if (counter) counter->begin("Comparing " + std::to_string(n) + " photos", int64_t(n));

  // Prints are made ahead along the date order; a print that
  // cannot be made is held as nothing, like one that can. Every photo's print
  // is needed once (as a seed, or when a seed compares it), so making them
  // ahead gives the groups of making each when first needed.
  std::vector<std::optional<FeaturePrint>> prints(n);
  // Why a photo has no print; read only where its print failed.
  std::vector<ImageSource::Failure> why(n, ImageSource::Failure::unreadable);
  std::vector<char> printed(n, 0);
  // The decoders free and take their buffers again for every photo: held,
  // their pages are not handed back and faulted in afresh each time.
  Memory::Hold held;
  // One set of workers for the whole scan, so that what each keeps per
  // thread (its decoder's and its print's buffers) serves every photo it takes.
  // Where there are more than two processors one is left to the rest of the
  // system: on every one a scan took more processor time (4 % on eight, 18 %
  // on six of eight) and no less wall time.
  const size_t processors = size_t(Parallel::width());
  const size_t width = std::clamp<size_t>(n / kPhotosPerWorker, 1, processors > 2 ? processors - 1 : processors);
  std::optional<Parallel::Pool> workers;
  Parallel::Pool& pool = workers.emplace(int64_t(width));
  // The workers make prints along the date order on a thread of their own,
  // each photo as soon as one of them is free, so that a slow photo holds up
  // no other; and compare the pairs the grouping posts before they take their
  // next photo. The grouping's own thread is one of them: while a print or
  // pair it waits for is made elsewhere, it makes the next print instead of
  // sleeping: a thread that sleeps often wakes to cold caches, on a virtual
  // machine some 0.2 ms of work each time. Prints are let go as soon as no
  // later seed needs them, and made no further ahead than kPrintsPerWorker a
  // worker past the last the grouping asked for.
  const size_t ahead = width * kPrintsPerWorker;
  std::vector<int> groupOf(n, -1);
  std::vector<std::vector<size_t>> groups;  // positions, the seed first, then in rising order
  // A photo still to be compared: it has a print and no group yet.
  const auto comparable = [&](size_t k) { return groupOf[k] < 0 && printed[k]; };

  // Distances are made ahead too, for a batch of seeds at a time, every
  // pair on any worker: a seed's row holds its distances to the photos of its
  // window that had no group when the row was made. A photo never leaves its
  // group, so every distance the grouping asks for is there. A seed of a
  // batch that an earlier seed of it groups has a row the grouping never
  // reads: once that is certain, its pairs not yet taken are passed over;
  // while it happens often (a folder of copies), batches are halved, else
  // doubled.
  using Row = std::array<std::optional<float>, kWindow>;
  std::vector<Row> rows;
  std::vector<size_t> seeds;  // of the batch, rising
  std::vector<std::pair<size_t, size_t>> pairs;
  size_t rowsFrom = 0, rowsEnd = 0, seedsWanted = width, next = 0;
  const auto measure = [&](size_t p) {
    const auto [s, k] = pairs[p];
    rows[s - rowsFrom][k - s - 1] = distance(*prints[s], *prints[k]);
  };
  // What the grouping will make of each seed of the batch, decided in
  // order: a seed is grouped when a seed before it that is read has it
  // within the threshold, read when every such pair is measured and none
  // does. Under the line's lock while workers measure.
  enum Fate : char { undecided, read, grouped };
  struct Batch {
    std::vector<Fate> fate;      // per seed
    std::vector<size_t> seedOf;  // per pair: its seed's place among the seeds
    std::vector<int> between;    // per two seeds a < j (a * seeds + j): their pair, or -1
    std::vector<char> measured;  // per pair
    size_t decided = 0;          // seeds decided, in order
  } batch;
  const auto decide = [&] {
    const size_t m = seeds.size();
    for (; batch.decided < m; ++batch.decided) {
      const size_t j = batch.decided;
      bool near = false, waiting = false;
      for (size_t a = 0; a < j && !near; ++a) {
        const int p = batch.between[a * m + j];
        if (batch.fate[a] != read || p < 0) continue;
        if (!batch.measured[size_t(p)]) {
          waiting = true;
          continue;
        }
        const std::optional<float>& d = rows[seeds[a] - rowsFrom][seeds[j] - seeds[a] - 1];
        near = d && *d < kThreshold;
      }
      if (waiting && !near) return;
      batch.fate[j] = near ? grouped : read;
    }
  };
  // Pair p, measured unless its seed's row is certain never to be read.
  const auto take = [&](size_t p, std::unique_lock<std::mutex>* lk) {
    const bool passed = batch.fate[batch.seedOf[p]] == grouped;
    if (lk) lk->unlock();
    if (!passed) measure(p);
    if (lk) lk->lock();
    batch.measured[p] = 1;
    if (!passed) decide();
  };
  const auto makePrint = [&](size_t i) {
    prints[i] = print(photos[i].path, why[i]);
    printed[i] = prints[i].has_value();
  };
  // What the grouping and the workers share, under `m`.
  struct Line {
    std::mutex m;
    std::condition_variable toWorkers, toCaller;
    size_t limit = 0;                                   // prints below it may be made
    size_t untaken = 0;                                 // the first print nobody has begun
    size_t awaited = SIZE_MAX;                          // the print the caller waits for
    size_t pairCount = 0, nextPair = 0, pairsLeft = 0;  // of `pairs`, posted
    std::vector<char> ready;
  } line;
  line.ready.assign(n, 0);
  // Measures the pairs posted and not yet taken, on whichever thread holds `lk`.
  const auto measurePosted = [&](std::unique_lock<std::mutex>& lk) {
    while (line.nextPair < line.pairCount) {
      take(line.nextPair++, &lk);
      if (--line.pairsLeft == 0) line.toCaller.notify_one();
    }
  };
  // Makes the first print nobody has begun, when it is within the limit;
  // false when there is none.
  const auto printNext = [&](std::unique_lock<std::mutex>& lk) {
    if (line.untaken >= line.limit) return false;
    const size_t i = line.untaken++;
    lk.unlock();
    makePrint(i);
    lk.lock();
    line.ready[i] = 1;
    if (line.awaited == i) line.toCaller.notify_one();
    return true;
  };
  // A worker: the pairs posted first, then the next print, until every
  // print is begun.
  const auto work = [&] {
    std::unique_lock lk(line.m);
    for (;;) {
      measurePosted(lk);
      if (line.untaken >= n) return;
      if (!printNext(lk)) line.toWorkers.wait(lk);
    }
  };
  // The workers' thread; none when one worker does (the caller then makes
  // each print as the grouping asks for it). Stopped by letting every print
  // be made, which the grouping has asked for by then anyway.
  struct Producer {
    std::thread thread;
    Line* line = nullptr;
    size_t n = 0;
    ~Producer() { stop(); }
    void stop() {
      if (!thread.joinable()) return;
      {
        std::lock_guard g(line->m);
        line->limit = n;
      }
      line->toWorkers.notify_all();
      thread.join();
    }
  } producer{{}, &line, n};
  if (width > 1) {
    try {
      producer.thread = std::thread([&] { pool.forRanges(width - 1, 1, [&](size_t, size_t) { work(); }); });
    } catch (const std::system_error&) {
    }
  }
  const bool alone = !producer.thread.joinable();
  size_t made = 0;  // when alone
  // Print k, made: the workers may go on to `ahead` past it.
  const auto need = [&](size_t k) {
    if (alone) {
      for (; made <= k; ++made) makePrint(made);
      return;
    }
    std::unique_lock lk(line.m);
    if (k + 1 + ahead / 2 > line.limit) {
      line.limit = std::min(n, k + 1 + ahead);
      line.toWorkers.notify_all();
    }
    while (!line.ready[k]) {
      if (printNext(lk)) continue;
      line.awaited = k;
      line.toCaller.wait(lk);
    }
    line.awaited = SIZE_MAX;
  };
  // Every pair of `pairs`, the caller among the workers.
  const auto measureAll = [&] {
    if (alone || pairs.size() < 2) {
      for (size_t p = 0; p < pairs.size(); ++p) take(p, nullptr);
      return;
    }
    std::unique_lock lk(line.m);
    line.pairCount = line.pairsLeft = pairs.size();
    line.nextPair = 0;
    line.toWorkers.notify_all();
    measurePosted(lk);
    while (line.pairsLeft > 0)
      if (!printNext(lk)) line.toCaller.wait(lk);
    line.pairCount = line.nextPair = 0;
  };
  auto makeRows = [&](size_t from) {
    seeds.clear();
    size_t end = from;
    for (; end < n && seeds.size() < seedsWanted; ++end) {
      need(end);
      if (comparable(end)) seeds.push_back(end);
    }
    // The seed one more would have taken.
    for (next = end; next < n; ++next) {
      need(next);
      if (comparable(next)) break;
    }
    rowsFrom = from, rowsEnd = end;
    rows.assign(end - from, Row{});
    pairs.clear();
    const size_t m = seeds.size();
    batch.fate.assign(m, undecided);
    batch.between.assign(m * m, -1);
    batch.seedOf.clear();
    batch.decided = 0;
    for (size_t a = 0; a < m; ++a)
      for (size_t k = seeds[a] + 1; k < std::min(seeds[a] + kWindow + 1, n); ++k) {
        need(k);
        if (!comparable(k)) continue;
        const auto j = std::lower_bound(seeds.begin(), seeds.end(), k);
        if (j != seeds.end() && *j == k) batch.between[a * m + size_t(j - seeds.begin())] = int(pairs.size());
        pairs.emplace_back(seeds[a], k);
        batch.seedOf.push_back(a);
      }
    batch.measured.assign(pairs.size(), 0);
    decide();
    measureAll();
    // Later batches look only forward, from `end` on.
    for (size_t k = from; k < end; ++k) prints[k].reset();
  };
  // Whether the batch's seeds group the seed one more would have taken
  // counts too: a batch of one seed shows whether two would have wasted a row.
  auto resize = [&] {
    size_t wasted = 0, tried = seeds.size();
    const auto grouped = [&](size_t s) { return groupOf[s] >= 0 && groups[size_t(groupOf[s])].front() != s; };
    for (size_t s : seeds) wasted += grouped(s);
    if (next < n) wasted += grouped(next), ++tried;
    const size_t most = width * 2;
    seedsWanted = wasted * 4 > tried ? std::max<size_t>(1, seedsWanted / 2) : std::min(most, seedsWanted * 2);
  };

  for (size_t i = 0; i < n; ++i) {
    if (counter) counter->step();
    if (i >= rowsEnd) {
      if (i > 0) resize();
      makeRows(i);
    }
    if (comparable(i)) {
      std::vector<size_t> members{i};
      const Row& row = rows[i - rowsFrom];
      for (size_t k = i + 1; k < std::min(i + kWindow + 1, n); ++k) {
        if (!comparable(k)) continue;
        const std::optional<float>& d = row[k - i - 1];
        if (d && *d < kThreshold) members.push_back(k);
      }
      if (members.size() >= 2) {
        // A grouped photo is never compared again: its print goes now.
        for (size_t m : members) groupOf[m] = int(groups.size()), prints[m].reset();
        groups.push_back(std::move(members));
      }
    }
  }

  producer.stop();
  prints = {};
  // The workers end first: memory handed back while they live is flushed
  // from the processors they last ran on, one interrupt each.
  workers.reset();
  FeaturePrint::letGo();

  Result result;
  std::vector<SimilarGroup>& out = result.groups;
  out.reserve(groups.size());
  for (const auto& members : groups) {
    SimilarGroup g;
    for (size_t m : members) g.files.push_back(FileItem{Uuid::random(), photos[m].path, photos[m].size, false, {}});
    std::stable_sort(g.files.begin(), g.files.end(),
                     [](const FileItem& a, const FileItem& b) { return a.size > b.size; });
    out.push_back(std::move(g));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const SimilarGroup& a, const SimilarGroup& b) { return a.files.size() > b.files.size(); });
  for (size_t i = 0; i < n; ++i)
    if (!printed[i]) result.unread.push_back({photos[i].path, photos[i].size, why[i]});
  std::sort(result.unread.begin(), result.unread.end(),
            [](const UnreadPhoto& a, const UnreadPhoto& b) { return a.path < b.path; });
  return result;
}

bool keepsAPhoto(const SimilarGroup& group) {
  for (const FileItem& f : group.files) {
    if (f.selected) continue;
    auto now = BulkDir::attributes(f.url.c_str());
    if (now && now->type == BulkDir::kRegular && now->size == f.size) return true;
  }
  return false;
}

}  // namespace SimilarScanner
