// The similar-photo finder on made-up prints: which files are photos, the
// window of creation-time neighbours, seeds that gather only what is close
// to them, the threshold, and the order of groups and of their photos; and
// with real prints, different photos of one palette never share a group.
#include "VantoroKit/SimilarPhotos/SimilarScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/SimilarPhotos/SimilarFixture.h"

using similarfixture::pathsOf;
using similarfixture::Prints;
using similarfixture::Writer;
using Paths = std::vector<std::vector<std::string>>;

namespace {

// Photos named p00, p01, ... of `size` bytes written in date order into `folder`.
std::vector<std::string> series(Writer& w, const std::string& folder, int count, int64_t size = 30'000) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(folder + "/p" + (i < 10 ? "0" : "") + std::to_string(i) + ".jpg");
    if (!w.write(out.back(), size)) return {};
  }
  return out;
}

}  // namespace

// Every file is close to every other, so the one group holds exactly the photos.
TEST(SimilarScanner, OnlyPhotosAreCompared) {
  testenv::TempHome home;
  const std::string r = home / "Pictures";
  Writer w;
  const std::vector<std::pair<std::string, int64_t>> files = {
      {"/Holiday.JPEG", 30'000},
      {"/a.b.heic", 30'000},
      {"/at-limit.png", 20'001},
      {"/small.png", 20'000},
      {"/scan.pdf", 30'000},
      {"/raw.dng", 30'000},
      {"/notes", 30'000},
      {"/archive.jpg.zip", 30'000},
      {"/.hidden.jpg", 30'000},
      {"/.cache/x.jpg", 30'000},
      {"/Album.photoslibrary/y.jpg", 30'000},
      {"/Sub/z.TIFF", 30'000},
  };
  for (const auto& [name, size] : files)
    if (!w.write(r + name, size)) GTEST_SKIP() << "this file system keeps no creation times";
  Prints prints;
  for (const auto& [a, sa] : files)
    for (const auto& [b, sb] : files) prints.near(r + a, r + b, 0.1f);
  const auto groups = prints.scan(r);
  ASSERT_EQ(groups.size(), 1u);
  std::set<std::string> got;
  for (const auto& f : groups[0].files) got.insert(f.url);
  EXPECT_EQ(got, (std::set<std::string>{r + "/Holiday.JPEG", r + "/a.b.heic", r + "/at-limit.png", r + "/Sub/z.TIFF"}));
  for (const auto& f : groups[0].files) {
    EXPECT_FALSE(f.selected);
    EXPECT_FALSE(f.label.has_value());
    EXPECT_EQ(prints.calls(f.url), 1) << f.url;
  }
}

// A seed looks at the twelve photos after it in date order, grouped or not.
TEST(SimilarScanner, WindowIsTwelveFollowingPhotos) {
  for (const auto& [apart, grouped] : std::vector<std::pair<int, bool>>{{12, true}, {13, false}}) {
    testenv::TempHome home;
    Writer w;
    const auto p = series(w, home / "Pictures", apart + 1);
    if (p.empty()) GTEST_SKIP() << "this file system keeps no creation times";
    Prints prints;
    prints.near(p.front(), p.back(), 0.1f);
    const Paths want = grouped ? Paths{{p.front(), p.back()}} : Paths{};
    EXPECT_EQ(pathsOf(prints.scan(home / "Pictures")), want) << apart;
  }
}

// Members are compared with the seed only, and a photo joins one group at most.
TEST(SimilarScanner, SeedsGatherWhatIsCloseToThem) {
  struct Case {
    const char* what;
    std::vector<std::tuple<int, int, float>> near;  // pairs by position
    std::vector<std::vector<int>> groups;
  };
  const std::vector<Case> cases = {
      {"A-B and A-C close, B-C not: one group", {{0, 1, 0.3f}, {0, 2, 0.3f}}, {{0, 1, 2}}},
      {"A-B and B-C close, A-C not: C seeds its own", {{0, 1, 0.3f}, {1, 2, 0.3f}, {2, 3, 0.3f}}, {{0, 1}, {2, 3}}},
      {"exactly the threshold does not join", {{0, 1, 0.4f}, {0, 2, std::nextafter(0.4f, 0.0f)}}, {{0, 2}}},
      {"a photo already grouped is skipped by later seeds",
       {{0, 2, 0.1f}, {1, 2, 0.1f}, {1, 3, 0.1f}},
       {{0, 2}, {1, 3}}},
      {"a failed distance is not similar", {{0, 1, -1}, {0, 2, 0.1f}}, {{0, 2}}},
  };
  for (const Case& c : cases) {
    testenv::TempHome home;
    Writer w;
    const auto p = series(w, home / "Pictures", 4);
    if (p.empty()) GTEST_SKIP() << "this file system keeps no creation times";
    Prints prints;
    for (const auto& [a, b, d] : c.near) {
      if (d < 0)
        prints.failing(p[size_t(a)], p[size_t(b)]);
      else
        prints.near(p[size_t(a)], p[size_t(b)], d);
    }
    Paths want;
    for (const auto& g : c.groups) {
      want.emplace_back();
      for (int i : g) want.back().push_back(p[size_t(i)]);
    }
    EXPECT_EQ(pathsOf(prints.scan(home / "Pictures")), want) << c.what;
  }
}

// A photo without a print is never grouped and is not tried again; it is
// listed with its reason, the list in path order.
// A folder of copies, each photo followed by its eleven copies: the groups
// are those of comparing one seed at a time, and distances are made for
// little more than the seeds (the first seeds of each batch are compared
// ahead; a batch of seeds that turn out grouped by the one before it shrinks).
TEST(SimilarScanner, AFolderOfCopiesIsComparedSeedBySeed) {
  testenv::TempHome home;
  Writer w;
  constexpr int kGroups = 10, kCopies = int(SimilarScanner::kWindow);
  const auto p = series(w, home / "Pictures", kGroups * kCopies);
  if (p.empty()) GTEST_SKIP() << "this file system keeps no creation times";
  Prints prints;
  Paths want(kGroups);
  for (int g = 0; g < kGroups; ++g)
    for (int i = g * kCopies; i < (g + 1) * kCopies; ++i) {
      want[size_t(g)].push_back(p[size_t(i)]);
      for (int k = i + 1; k < (g + 1) * kCopies; ++k) prints.near(p[size_t(i)], p[size_t(k)], 0.1f);
    }
  EXPECT_EQ(pathsOf(prints.scan(home / "Pictures")), want);
  // Every photo a seed of its own row, as batches of fixed size make them: about 1,300.
  EXPECT_LE(prints.distances(), int(SimilarScanner::kWindow) * (2 * kGroups + 2 * int(Parallel::width())));
}

// A folder of pairs, each photo followed by its copy: a batch of two seeds
// would make a row for nothing half the time, so batches stay at one seed
// once they have shrunk, and each seed's row is made once (about 460
// distances, where batches of one and two seeds in turn made about 670).
TEST(SimilarScanner, AFolderOfPairsMakesNoRowForNothing) {
  testenv::TempHome home;
  Writer w;
  constexpr int kPairs = 40;
  const auto p = series(w, home / "Pictures", 2 * kPairs);
  if (p.empty()) GTEST_SKIP() << "this file system keeps no creation times";
  Prints prints;
  Paths want;
  for (size_t i = 0; i < p.size(); i += 2) prints.near(p[i], p[i + 1], 0.1f), want.push_back({p[i], p[i + 1]});
  EXPECT_EQ(pathsOf(prints.scan(home / "Pictures")), want);
  // A row for every seed, and a few for nothing while the first batches shrink.
  EXPECT_LE(prints.distances(), int(SimilarScanner::kWindow) * (kPairs + 4));
}

// A seed that an earlier seed of its batch groups gets no row: the grouping
// never reads it. Photos unlike any other, over which batches grow to two
// seeds, then photos each followed by two copies, the first of which a
// batch of two takes as its second seed. The photos are fewer than two
// workers would be given, so one thread measures the pairs in their order.
TEST(SimilarScanner, NoRowIsMadeForASeedAnEarlierOneGroups) {
  testenv::TempHome home;
  Writer w;
  constexpr int kAlone = 31, kThrees = 10;
  static_assert(kAlone + 3 * kThrees < 2 * int(SimilarScanner::kPhotosPerWorker));
  const auto p = series(w, home / "Pictures", kAlone + 3 * kThrees);
  if (p.empty()) GTEST_SKIP() << "this file system keeps no creation times";
  Prints prints;
  Paths want;
  for (size_t i = kAlone; i < p.size(); i += 3) {
    prints.near(p[i], p[i + 1], 0.1f), prints.near(p[i], p[i + 2], 0.1f), prints.near(p[i + 1], p[i + 2], 0.1f);
    want.push_back({p[i], p[i + 1], p[i + 2]});
  }
  EXPECT_EQ(pathsOf(prints.scan(home / "Pictures")), want);
  for (size_t i = kAlone; i < p.size(); ++i) {
    if ((i - kAlone) % 3 == 0)
      EXPECT_GT(prints.rowOf(p[i]), 0) << p[i];
    else
      EXPECT_EQ(prints.rowOf(p[i]), 0) << p[i];
  }
}

// Groups that reach across the batches compared ahead, chained and
// overlapping, some photos without a print: the groups are those of taking
// one seed at a time, and every photo is printed once, by no more workers
// than the photos are worth.
TEST(SimilarScanner, GroupsAcrossBatchesAreThoseOfOneSeedAtATime) {
  testenv::TempHome home;
  Writer w;
  constexpr size_t kPhotos = 70;
  const auto p = series(w, home / "Pictures", int(kPhotos));
  if (p.empty()) GTEST_SKIP() << "this file system keeps no creation times";
  Prints prints;
  std::set<std::pair<size_t, size_t>> near;
  uint32_t state = 12345;
  for (size_t i = 0; i < kPhotos; ++i)
    for (size_t k = i + 1; k < std::min(kPhotos, i + SimilarScanner::kWindow + 1); ++k) {
      state = state * 1664525u + 1013904223u;
      if (state >> 29 == 0) near.emplace(i, k), prints.near(p[i], p[k], 0.1f);
    }
  auto unread = [](size_t i) { return i % 17 == 5; };
  for (size_t i = 0; i < kPhotos; ++i)
    if (unread(i)) prints.unreadable(p[i]);
  std::vector<int> groupOf(kPhotos, -1);
  Paths want;
  for (size_t i = 0; i < kPhotos; ++i) {
    if (groupOf[i] >= 0 || unread(i)) continue;
    std::vector<size_t> members{i};
    for (size_t k = i + 1; k < std::min(kPhotos, i + SimilarScanner::kWindow + 1); ++k)
      if (groupOf[k] < 0 && !unread(k) && near.count({i, k})) members.push_back(k);
    if (members.size() < 2) continue;
    want.emplace_back();
    for (size_t m : members) groupOf[m] = int(want.size()), want.back().push_back(p[m]);
  }
  std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  ASSERT_GE(want.size(), 8u);  // the made-up pairs make groups enough to span batches
  EXPECT_EQ(pathsOf(prints.scan(home / "Pictures")), want);
  for (const auto& path : p) EXPECT_EQ(prints.calls(path), 1) << path;
  EXPECT_LE(prints.threads(), kPhotos / SimilarScanner::kPhotosPerWorker);
}

// A photo whose print is slow holds up no other: while it is made, the
// workers print the photos after it. Its print here waits until they have
// (a scan that waited for it first would wait the guard's two minutes, and fail).
TEST(SimilarScanner, ASlowPhotoHoldsUpNoOther) {
  testenv::TempHome home;
  Writer w;
  constexpr size_t kPhotos = 100, kSlow = 3, kAfter = SimilarScanner::kPrintsPerWorker;
  const auto p = series(w, home / "Pictures", int(kPhotos));
  if (p.empty()) GTEST_SKIP() << "this file system keeps no creation times";
  std::mutex m;
  std::condition_variable printedAfter;
  size_t after = 0;
  bool waited = false;
  // Longer than the slow print's own guard, whose failure says more.
  similarfixture::ScanGuard guard(std::chrono::minutes(3));
  const auto result = SimilarScanner::scan(
      home / "Pictures",
      [&](const std::string& path, ImageSource::Failure&) -> std::optional<FeaturePrint> {
        const size_t i = size_t(std::find(p.begin(), p.end(), path) - p.begin());
        std::unique_lock lock(m);
        if (i == kSlow) {
          waited = printedAfter.wait_for(lock, std::chrono::minutes(2), [&] { return after >= kAfter; });
        } else if (i > kSlow && i <= kSlow + kAfter) {
          ++after;
          printedAfter.notify_all();
        }
        return FeaturePrint{{float(i)}};
      },
      [&](const FeaturePrint& a, const FeaturePrint& b) -> std::optional<float> {
        guard.measured(int(a.values[0]), int(b.values[0]));
        return std::abs(a.values[0] - b.values[0]) == 1 ? 0.1f : 1.0f;
      });
  EXPECT_TRUE(waited);
  // Each photo with the one after it, as without a slow one.
  Paths want;
  for (size_t i = 0; i < kPhotos; i += 2) want.push_back({p[i], p[i + 1]});
  EXPECT_EQ(pathsOf(result.groups), want);
  EXPECT_TRUE(result.unread.empty());
}

// The pairs a batch posts are measured by the caller and the workers at
// once, each pair by one of them: the first pair's distance here waits
// until another thread measures a pair too (one taking the same pair ends
// the test at once). Twice the photos of a worker make two workers on any
// machine, with prints left to make, so a worker waits for the batch.
TEST(SimilarScanner, ThePairsOfABatchAreSharedOutOnceEach) {
  testenv::TempHome home;
  Writer w;
  const size_t kPhotos = 2 * SimilarScanner::kPhotosPerWorker;
  const auto p = series(w, home / "Pictures", int(kPhotos));
  if (p.empty()) GTEST_SKIP() << "this file system keeps no creation times";
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;         // guarded by m: threads measuring
  bool first = true;      // guarded by m
  bool together = false;  // guarded by m: two threads measured at once
  similarfixture::ScanGuard guard;
  const auto result = SimilarScanner::scan(
      home / "Pictures",
      [&](const std::string& path, ImageSource::Failure&) -> std::optional<FeaturePrint> {
        return FeaturePrint{{float(std::find(p.begin(), p.end(), path) - p.begin())}};
      },
      [&](const FeaturePrint& a, const FeaturePrint& b) -> std::optional<float> {
        guard.measured(int(a.values[0]), int(b.values[0]));
        std::unique_lock lk(m);
        if (++inside == 2) together = true, cv.notify_all();
        if (std::exchange(first, false)) cv.wait_for(lk, std::chrono::minutes(1), [&] { return together; });
        --inside;
        return std::abs(a.values[0] - b.values[0]) == 1 ? 0.1f : 1.0f;
      });
  EXPECT_TRUE(together);
  Paths want;
  for (size_t i = 0; i < kPhotos; i += 2) want.push_back({p[i], p[i + 1]});
  EXPECT_EQ(pathsOf(result.groups), want);
}

TEST(SimilarScanner, PhotoWithoutPrintStaysAloneAndIsListed) {
  using ImageSource::Failure;
  testenv::TempHome home;
  Writer w;
  const auto p = series(w, home / "Pictures", 4);
  if (p.empty()) GTEST_SKIP() << "this file system keeps no creation times";
  Prints prints;
  prints.unreadable(p[3], Failure::notAPicture);
  prints.unreadable(p[1], Failure::refused);
  prints.near(p[0], p[1], 0.1f);
  prints.near(p[1], p[2], 0.1f);
  const SimilarScanner::Result found = prints.scanAll(home / "Pictures");
  EXPECT_EQ(pathsOf(found.groups), Paths{});
  EXPECT_EQ(found.unread,
            (std::vector<UnreadPhoto>{{p[1], 30'000, Failure::refused}, {p[3], 30'000, Failure::notAPicture}}));
  for (const auto& path : p) EXPECT_EQ(prints.calls(path), 1) << path;
}

// Photos largest first (equal sizes in date order); groups with more photos
// first, equal ones in the date order of their seeds.
TEST(SimilarScanner, OrderOfGroupsAndPhotos) {
  testenv::TempHome home;
  const std::string r = home / "Pictures";
  Writer w;
  // Positions: group A = 0, 1 (seed smallest); group B = 2, 3, 4; group C = 5, 6 (equal sizes).
  const std::vector<int64_t> sizes = {21'000, 50'000, 40'000, 40'000, 60'000, 30'000, 30'000};
  std::vector<std::string> p;
  for (size_t i = 0; i < sizes.size(); ++i) {
    p.push_back(r + "/p" + std::to_string(i) + ".png");
    if (!w.write(p.back(), sizes[i])) GTEST_SKIP() << "this file system keeps no creation times";
  }
  Prints prints;
  prints.near(p[0], p[1], 0.1f);
  prints.near(p[2], p[3], 0.1f);
  prints.near(p[2], p[4], 0.1f);
  prints.near(p[5], p[6], 0.1f);
  ScanCounter counter;
  std::vector<SimilarGroup> groups;
  {
    ScanCounter::Binding bind(&counter);
    groups = prints.scan(r);
  }
  EXPECT_EQ(pathsOf(groups), (Paths{{p[4], p[2], p[3]}, {p[1], p[0]}, {p[5], p[6]}}));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].files[0].size, 60'000);  // logical sizes
  EXPECT_NE(groups[0].id, groups[1].id);
  const auto s = counter.snapshot();
  EXPECT_EQ(s.phase, "Comparing 7 photos");
  EXPECT_EQ(s.steps, 7);
  EXPECT_EQ(s.done, 7);
}

// With no photo the second phase is still announced, with the count 0.
TEST(SimilarScanner, NoPhotosStillComparesZero) {
  testenv::TempHome home;
  testenv::writeFile(home / "Pictures/readme.txt", std::string(30'000, 'x'));
  ScanCounter counter;
  counter.add(5, 100);
  ScanCounter::Binding bind(&counter);
  Prints prints;
  EXPECT_TRUE(prints.scan(home / "Pictures").empty());
  EXPECT_TRUE(prints.scan(home / "missing").empty());
  const auto s = counter.snapshot();
  EXPECT_EQ(s.phase, "Comparing 0 photos");
  EXPECT_EQ(s.steps, 0);
  EXPECT_EQ(s.done, 0);
  EXPECT_GE(s.files, 5);  // the index walk adds to what was there
}

TEST(SimilarGroup, WastedCountsTickedUnlessAllAre) {
  SimilarGroup g;
  for (int64_t size : {300, 200, 100})
    g.files.push_back(FileItem{Uuid::random(), "/p" + std::to_string(size), size, false, {}});
  const std::vector<std::pair<std::vector<bool>, int64_t>> cases = {
      {{false, false, false}, 0}, {{false, true, true}, 300}, {{true, true, false}, 500}, {{true, true, true}, 0}};
  for (const auto& [ticks, wasted] : cases) {
    for (size_t i = 0; i < 3; ++i) g.files[i].selected = ticks[i];
    EXPECT_EQ(g.wasted(), wasted);
    EXPECT_EQ(tickedPaths(g.files).size(), wasted ? size_t(std::count(ticks.begin(), ticks.end(), true)) : 0u);
  }
}

// Before a removal: an unticked photo must still be the regular file of its scanned size.
TEST(SimilarScanner, KeepsAPhotoOnlyWhileOneUntickedIsIntact) {
  testenv::TempDir dir;
  testenv::writeFile(dir / "keep.jpg", std::string(30'000, 'x'));
  testenv::writeFile(dir / "copy.jpg", std::string(25'000, 'x'));
  SimilarGroup g;
  g.files = {FileItem{Uuid::random(), dir / "keep.jpg", 30'000, false, {}},
             FileItem{Uuid::random(), dir / "copy.jpg", 25'000, true, {}}};
  EXPECT_TRUE(SimilarScanner::keepsAPhoto(g));
  testenv::writeFile(dir / "keep.jpg", std::string(29'000, 'x'));  // changed since the scan
  EXPECT_FALSE(SimilarScanner::keepsAPhoto(g));
  std::filesystem::remove(dir / "keep.jpg");
  std::filesystem::create_directory(dir / "keep.jpg");
  EXPECT_FALSE(SimilarScanner::keepsAPhoto(g));
  std::filesystem::remove(dir / "keep.jpg");
  EXPECT_FALSE(SimilarScanner::keepsAPhoto(g));
}

// Three different photos of green plants (dune grass, a meadow, drops on
// leaves: halves of "Blinds", "GreenMeadow" and "RainDrops" from Debian's
// mate-backgrounds, GPL-2+, shrunk to 320 x 400), each beside a copy cropped
// 5 % on one side: a print of colour and layout alone groups the first two
// with each other's copies.
TEST(SimilarScanner, PhotosOfOnePaletteStayApart) {
  testenv::TempHome home;
  const std::string r = home / "Pictures";
  const std::string fixtures = VANTORO_FIXTURES "/SimilarPhotos/";
  const std::vector<std::string> names = {"dune-grass", "meadow", "drops"};
  Writer w;
  for (const auto& n : names)
    if (!w.write(r + "/" + n + ".jpg", testenv::readFile(fixtures + n + ".jpg")))
      GTEST_SKIP() << "this file system keeps no creation times";
  testenv::TempDir work;
  std::set<std::set<std::string>> want;
  for (const auto& n : names) {
    const auto photo = ImageSource::read(fixtures + n + ".jpg", {});
    ASSERT_TRUE(photo) << n;
    const int width = photo->width * 95 / 100;
    ImageSource::Bitmap cropped{width, photo->height, std::vector<uint8_t>(size_t(width) * size_t(photo->height) * 3)};
    for (int y = 0; y < photo->height; ++y)
      std::copy_n(&photo->rgb[size_t(y) * size_t(photo->width) * 3], size_t(width) * 3,
                  &cropped.rgb[size_t(y) * size_t(width) * 3]);
    ASSERT_TRUE(imagewriters::writeJpeg(work / "copy.jpg", cropped, 90));
    ASSERT_TRUE(w.write(r + "/" + n + " copy.jpg", testenv::readFile(work / "copy.jpg")));
    want.insert({r + "/" + n + ".jpg", r + "/" + n + " copy.jpg"});
  }
  std::set<std::set<std::string>> got;
  for (const auto& g : pathsOf(SimilarScanner::scan(r).groups)) got.insert({g.begin(), g.end()});
  EXPECT_EQ(got, want);
}
