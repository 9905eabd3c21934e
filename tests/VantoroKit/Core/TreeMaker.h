// Generates a folder tree for walk tests and benchmarks: nested folders,
// files of many sizes around the index's recording thresholds (sparse large
// files, small files with data), images by extension, hidden names, a
// non-ASCII name, hard links and symbolic links. Deterministic for a seed.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace treemaker {

struct Made {
  std::vector<std::string> dirs;   // relative paths, "" for the top
  std::vector<std::string> files;  // relative paths of regular files (first links)
};

inline Made make(const std::string& top, size_t dirCount, size_t fileCount, uint32_t seed = 1) {
  Made m;
  std::mt19937 rng(seed);
  m.dirs.push_back("");
  static const char* dirNames[] = {"d", ".hidden", "Café", "lib.photoslibrary", "x.app", "cache"};
  std::vector<int> depth{0};
  for (size_t i = 1; i < dirCount; ++i) {
    // Parents drawn from the newest folders more often, so the tree gets deep
    // as well as wide, down to 12 levels.
    size_t n = m.dirs.size();
    size_t parent = rng() % 3 == 0 ? rng() % n : n - 1 - rng() % std::min<size_t>(n, 8);
    if (depth[parent] >= 12) parent = rng() % n;
    if (depth[parent] >= 12) parent = 0;
    std::string name = std::string(dirNames[rng() % 6]) + std::to_string(i);
    std::string rel = m.dirs[parent].empty() ? name : m.dirs[parent] + "/" + name;
    if (::mkdir((top + "/" + rel).c_str(), 0755) == 0) {
      m.dirs.push_back(rel);
      depth.push_back(depth[parent] + 1);
    }
  }

  struct Spec {
    std::string rel;
    int64_t size;
    int data;
  };
  static const char* exts[] = {".txt", ".jpg", ".HEIC", ".png", ".bin", "", ".tiff", ".dat"};
  static const int64_t edges[] = {19'999, 20'000, 20'001, 99'999, 100'000, 100'001, 250'000, 5'000'000};
  std::vector<Spec> specs;
  specs.reserve(fileCount);
  for (size_t i = 0; i < fileCount; ++i) {
    const std::string& dir = m.dirs[rng() % m.dirs.size()];
    std::string name = (rng() % 20 == 0 ? "." : "") + std::string("f") + std::to_string(i) + exts[rng() % 8];
    int64_t size;
    int data;
    switch (rng() % 10) {
      case 0:
        size = edges[rng() % 8];
        data = 1;
        break;  // around the thresholds, one block of data
      case 1:
        size = 20'000 + rng() % 100'000;
        data = 0;
        break;  // sparse, nothing allocated
      default:
        size = rng() % 6000;
        data = 2;
        break;  // small, all data
    }
    specs.push_back({dir.empty() ? name : dir + "/" + name, size, data});
  }

  auto work = [&](size_t b, size_t e) {
    std::string buf(8192, 'x');
    for (size_t i = b; i < e; ++i) {
      const Spec& s = specs[i];
      int fd = ::open((top + "/" + s.rel).c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) continue;
      if (s.data == 2)
        (void)!::write(fd, buf.data(), size_t(s.size));
      else if (s.data == 1)
        (void)!::write(fd, buf.data(), size_t(std::min<int64_t>(s.size, 4096)));
      if (s.data != 2) (void)!::ftruncate(fd, s.size);
      ::close(fd);
    }
  };
  size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::thread> pool;
  size_t step = (specs.size() + threads - 1) / std::max<size_t>(threads, 1);
  for (size_t b = 0; b < specs.size(); b += step) pool.emplace_back(work, b, std::min(specs.size(), b + step));
  for (auto& t : pool) t.join();
  for (auto& s : specs) m.files.push_back(s.rel);

  // Hard links count once per link; symbolic links count nothing.
  for (size_t i = 0; i < fileCount / 100 && !m.files.empty(); ++i) {
    const std::string& target = m.files[rng() % m.files.size()];
    const std::string& dir = m.dirs[rng() % m.dirs.size()];
    std::string link = (dir.empty() ? "" : dir + "/") + "hl" + std::to_string(i);
    (void)::link((top + "/" + target).c_str(), (top + "/" + link).c_str());
    std::string sym = (dir.empty() ? "" : dir + "/") + "sl" + std::to_string(i);
    (void)!::symlink(rng() % 2 ? "/usr" : "../nowhere", (top + "/" + sym).c_str());
  }
  return m;
}

}  // namespace treemaker
