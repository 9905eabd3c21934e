// One similar-photo search, as the Similar Photos page runs it, for
// bench/similar.sh. Prints each group, largest photo first, one "path" line
// per photo and an empty line after the group.
//   vantoro-similar [--sweep T,T,...] FOLDER
//   vantoro-similar --pairs < PAIRS
// With --sweep the prints are made once and the grouping runs again at each
// threshold T in place of 0.4, each run headed by a line "threshold T".
// With --pairs it reads lines "PATH<tab>PATH" and prints each line with the
// two photos' distance added after a tab ("none" when there is none), and on
// standard error the processor time the distances took, each.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/SimilarPhotos/SimilarScanner.h"

namespace {

void print(const std::vector<SimilarGroup>& groups) {
  for (const SimilarGroup& g : groups) {
    for (const FileItem& f : g.files) std::printf("%s\n", f.url.c_str());
    std::printf("\n");
  }
}

// The distance of every pair of photos named on standard input; prints made on every worker.
int pairs() {
  std::vector<std::pair<std::string, std::string>> list;
  std::map<std::string, std::optional<FeaturePrint>> prints;
  for (std::string line; std::getline(std::cin, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    list.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    prints[list.back().first], prints[list.back().second];
  }
  std::vector<std::pair<const std::string, std::optional<FeaturePrint>>*> todo;
  for (auto& entry : prints) todo.push_back(&entry);
  Parallel::forRanges(todo.size(), 1, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) todo[i]->second = FeaturePrint::of(todo[i]->first);
  });
  std::vector<std::optional<float>> distances(list.size());
  timespec t0, t1;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
  Parallel::forRanges(list.size(), 64, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const auto &a = prints[list[i].first], &b = prints[list[i].second];
      if (a && b) distances[i] = FeaturePrint::distance(*a, *b);
    }
  });
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
  if (!list.empty())
    std::fprintf(stderr, "%zu distances, %.1f us of processor time each\n", list.size(),
                 ((t1.tv_sec - t0.tv_sec) * 1e9 + double(t1.tv_nsec - t0.tv_nsec)) / 1e3 / double(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    if (distances[i])
      std::printf("%s\t%s\t%.4f\n", list[i].first.c_str(), list[i].second.c_str(), double(*distances[i]));
    else
      std::printf("%s\t%s\tnone\n", list[i].first.c_str(), list[i].second.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* root = nullptr;
  std::vector<float> sweep;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--pairs")) return pairs();
    if (!std::strcmp(argv[i], "--sweep") && i + 1 < argc) {
      std::istringstream list(argv[++i]);
      for (std::string t; std::getline(list, t, ',');) sweep.push_back(std::strtof(t.c_str(), nullptr));
    } else {
      root = argv[i];
    }
  }
  if (!root) {
    std::fprintf(stderr, "usage: vantoro-similar [--sweep T,T,...] FOLDER | --pairs\n");
    return 2;
  }
  if (sweep.empty()) {
    print(SimilarScanner::scan(root).groups);
    return 0;
  }
  std::mutex lock;
  std::map<std::string, std::optional<FeaturePrint>> made;
  // A photo without a print is left out of every run alike, whatever the reason.
  auto remembered = [&](const std::string& path, ImageSource::Failure& why) {
    {
      std::lock_guard hold(lock);
      if (auto it = made.find(path); it != made.end()) return it->second;
    }
    auto p = FeaturePrint::of(path, &why);
    std::lock_guard hold(lock);
    return made[path] = p;
  };
  for (float t : sweep) {
    // Scaled so that "below the scanner's threshold" means "below t".
    const float scale = SimilarScanner::kThreshold / t;
    auto distance = [scale](const FeaturePrint& a, const FeaturePrint& b) -> std::optional<float> {
      auto d = FeaturePrint::distance(a, b);
      if (d) *d *= scale;
      return d;
    };
    std::printf("threshold %.2f\n", double(t));
    print(SimilarScanner::scan(root, remembered, distance).groups);
  }
  return 0;
}
