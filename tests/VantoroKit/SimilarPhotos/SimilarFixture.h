// Test helpers for the similar-photo finder: photos written one after the
// other with rising creation times, and made-up prints whose distances a
// test sets pair by pair.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VantoroKit/SimilarPhotos/SimilarScanner.h"
#include "tests/Platform/ImageWriters.h"
#include "tests/TestEnv.h"

namespace similarfixture {

// The creation time of `path` in nanoseconds; nothing where the file system keeps none.
inline std::optional<int64_t> birth(const std::string& path) {
  struct statx st;
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_BTIME))
    return std::nullopt;
  return int64_t(st.stx_btime.tv_sec) * 1'000'000'000 + st.stx_btime.tv_nsec;
}

// Writes files in the order given, each created strictly later than the one
// before (file times follow a coarse clock, so a file is made again until
// its time has moved on). False when the file system keeps no creation time.
class Writer {
 public:
  bool write(const std::string& path, const std::string& bytes) {
    for (;;) {
      testenv::writeFile(path, bytes);
      auto t = birth(path);
      if (!t) return false;
      if (*t > last_) {
        last_ = *t;
        return true;
      }
      ::unlink(path.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // A file of `size` bytes.
  bool write(const std::string& path, int64_t size) { return write(path, std::string(size_t(size), 'x')); }

 private:
  int64_t last_ = 0;
};

// How a test photo is written: the scene of its seed as a JPEG (quality 90),
// the same at half size (quality 97), at quality 60, as PNG, TIFF or HEIC;
// each over 20,000 bytes.
enum class Kind { jpeg, half, rough, png, tiff, heic };

// Writes the photo of `seed` at `path` (640 x 480); false when it could not
// be written (HEIC without an HEVC encoder).
inline bool photo(const std::string& path, uint32_t seed, Kind kind) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const auto scene = imagewriters::scene(640, 480, seed);
  switch (kind) {
    case Kind::jpeg:
      return imagewriters::writeJpeg(path, scene, 90);
    case Kind::half:
      return imagewriters::writeJpeg(path, ImageSource::resample(scene, 320, 240), 97);
    case Kind::rough:
      return imagewriters::writeJpeg(path, scene, 60);
    case Kind::png:
      return imagewriters::writePng(path, scene);
    case Kind::tiff:
      return imagewriters::writeTiff(path, scene);
    case Kind::heic:
      return imagewriters::writeHeic(path, scene, 70);
  }
  return false;
}

// A guard on one scan: a scan whose threads wait on each other for good
// ends the test program here, failed and saying so, instead of at the test
// runner's timeout minutes later; and a pair measured twice, whose count of
// pairs left then never comes to its end, ends it at once. Disarmed when it
// goes out of scope.
class ScanGuard {
 public:
  explicit ScanGuard(std::chrono::seconds limit = std::chrono::seconds(120))
      : watch_([this, limit] {
          std::unique_lock lk(m_);
          if (!cv_.wait_for(lk, limit, [&] { return done_ || !why_.empty(); }))
            why_ = "the scan did not end within " + std::to_string(limit.count()) + " s";
          if (why_.empty()) return;
          std::fprintf(stderr, "FAILED: %s\n", why_.c_str());
          std::fflush(stderr);
          std::_Exit(1);
        }) {}
  ~ScanGuard() {
    {
      std::lock_guard g(m_);
      done_ = true;
    }
    cv_.notify_all();
    watch_.join();
  }
  ScanGuard(const ScanGuard&) = delete;
  ScanGuard& operator=(const ScanGuard&) = delete;

  // The scan measures the pair of photos `a` and `b`; callable from any thread.
  void measured(int a, int b) {
    std::unique_lock lk(m_);
    if (measured_.emplace(std::min(a, b), std::max(a, b)).second) return;
    if (why_.empty())
      why_ = "the pair of photos " + std::to_string(a) + " and " + std::to_string(b) + " was measured twice";
    cv_.notify_all();
    // The watch ends the program.
    for (;;) cv_.wait(lk);
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;                       // guarded by m_
  std::string why_;                         // guarded by m_
  std::set<std::pair<int, int>> measured_;  // guarded by m_
  std::thread watch_;                       // last: it reads the members above
};

// Made-up prints: each path that a test names has a print holding its
// number; distances are set by pair (1 for every other pair). Paths marked
// `unreadable` have no print, for the reason given; pairs marked `failing`
// have no distance. Each scan runs under a ScanGuard.
class Prints {
 public:
  void near(const std::string& a, const std::string& b, float d) { distances_[key(id(a), id(b))] = d; }
  void unreadable(const std::string& path, ImageSource::Failure why = ImageSource::Failure::unreadable) {
    unreadable_[path] = why;
  }
  void failing(const std::string& a, const std::string& b) { failing_.insert(key(id(a), id(b))); }
  int distances() const { return distances_made_; }
  // The distances measured from `path` as the earlier photo of the pair (its row).
  int rowOf(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = rows_.find(id(path));
    return it == rows_.end() ? 0 : it->second;
  }
  // The threads that made prints.
  size_t threads() const { return threads_.size(); }
  int calls(const std::string& path) const {
    auto it = calls_.find(path);
    return it == calls_.end() ? 0 : it->second;
  }

  std::vector<SimilarGroup> scan(const std::string& root) { return scanAll(root).groups; }
  SimilarScanner::Result scanAll(const std::string& root) {
    ScanGuard guard;
    return SimilarScanner::scan(
        root,
        [this](const std::string& path, ImageSource::Failure& why) -> std::optional<FeaturePrint> {
          std::lock_guard lock(mutex_);
          ++calls_[path];
          threads_.insert(std::this_thread::get_id());
          if (auto it = unreadable_.find(path); it != unreadable_.end()) {
            why = it->second;
            return std::nullopt;
          }
          return FeaturePrint{{float(id(path))}};
        },
        [this, &guard](const FeaturePrint& a, const FeaturePrint& b) -> std::optional<float> {
          guard.measured(int(a.values[0]), int(b.values[0]));
          std::lock_guard lock(mutex_);
          ++distances_made_;
          ++rows_[int(a.values[0])];
          const auto k = key(int(a.values[0]), int(b.values[0]));
          if (failing_.count(k)) return std::nullopt;
          auto it = distances_.find(k);
          return it == distances_.end() ? 1.0f : it->second;
        });
  }

 private:
  int id(const std::string& path) {
    auto [it, fresh] = ids_.emplace(path, int(ids_.size()));
    return it->second;
  }
  static std::pair<int, int> key(int a, int b) { return {std::min(a, b), std::max(a, b)}; }

  std::mutex mutex_;
  std::map<std::string, int> ids_;
  std::map<std::pair<int, int>, float> distances_;
  std::set<std::pair<int, int>> failing_;
  std::map<std::string, ImageSource::Failure> unreadable_;
  std::map<std::string, int> calls_;
  std::set<std::thread::id> threads_;
  std::map<int, int> rows_;
  int distances_made_ = 0;
};

// Each group as its list of paths, in order.
inline std::vector<std::vector<std::string>> pathsOf(const std::vector<SimilarGroup>& groups) {
  std::vector<std::vector<std::string>> out;
  for (const auto& g : groups) {
    out.emplace_back();
    for (const auto& f : g.files) out.back().push_back(f.url);
  }
  return out;
}

}  // namespace similarfixture
