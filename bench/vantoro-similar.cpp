// One similar-photo search, as the Similar Photos page runs it, for
// bench/similar.sh. Prints each group, largest photo first, one "path" line
// per photo and an empty line after the group.
//   vantoro-similar [--sweep T,T,...] FOLDER
// With --sweep the prints are made once and the grouping runs again at each
// threshold T in place of 0.4, each run headed by a line "threshold T".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "VantoroKit/SimilarPhotos/SimilarScanner.h"

namespace {

void print(const std::vector<SimilarGroup>& groups) {
  for (const SimilarGroup& g : groups) {
    for (const FileItem& f : g.files) std::printf("%s\n", f.url.c_str());
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* root = nullptr;
  std::vector<float> sweep;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--sweep") && i + 1 < argc) {
      std::istringstream list(argv[++i]);
      for (std::string t; std::getline(list, t, ',');) sweep.push_back(std::strtof(t.c_str(), nullptr));
    } else {
      root = argv[i];
    }
  }
  if (!root) {
    std::fprintf(stderr, "usage: vantoro-similar [--sweep T,T,...] FOLDER\n");
    return 2;
  }
  if (sweep.empty()) {
    print(SimilarScanner::scan(root));
    return 0;
  }
  std::mutex lock;
  std::map<std::string, std::optional<FeaturePrint>> made;
  auto remembered = [&](const std::string& path) {
    {
      std::lock_guard hold(lock);
      if (auto it = made.find(path); it != made.end()) return it->second;
    }
    auto p = FeaturePrint::of(path);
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
    print(SimilarScanner::scan(root, remembered, distance));
  }
  return 0;
}
