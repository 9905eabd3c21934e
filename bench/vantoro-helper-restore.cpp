// Puts items back one call each through the helper's restore job with a long
// moved-items log, on a fixture root of its own, and prints the time per item.
// Usage: vantoro-helper-restore [items] [log lines] [folder]   (run as root,
// as the daemon is; the folder, a temporary one by default, should lie on the
// file system whose syncs are to be measured)
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VantoroShared/HelperFiles.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const int items = argc > 1 ? std::atoi(argv[1]) : 500;
  const int lines = argc > 2 ? std::atoi(argv[2]) : 19000;
  const fs::path base = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path();
  if (::geteuid() != 0) {
    std::fprintf(stderr, "the helper runs as root: run this as root\n");
    return 1;
  }
  std::string tmpl = (base / "vantoro-restore-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  const std::string root = tmpl;
  ::chmod(root.c_str(), 0755);
  const std::string home = "/home/me";
  const std::string log = "/var/lib/vantoro/helper-moved.log";
  fs::create_directories(root + home);
  fs::create_directories(root + "/var/lib/vantoro");
  ::chmod((root + "/var/lib/vantoro").c_str(), 0700);
  {
    // Earlier items, as the daemon logs them.
    std::ofstream out(root + log);
    for (int i = 0; i < lines; ++i)
      out << "/home/ann/.local/share/Trash/files/old" << i << "\t/home/ann/.cache/old" << i << "\t64768:" << 1000000 + i
          << ":1700000000" << i << ":1000:" << i << "\n";
  }
  std::vector<std::string> paths;
  fs::create_directories(root + "/Library/Caches/bench");
  for (int i = 0; i < items; ++i) {
    paths.push_back("/Library/Caches/bench/item" + std::to_string(i));
    std::ofstream(root + paths.back()) << "data";
  }
  const std::string moved = HelperFiles::trash(paths, home, log, root);
  std::vector<std::string> back;
  for (size_t at = 0; (at = moved.find("OK\t", at)) != std::string::npos;) {
    size_t tab = moved.find('\t', at + 3), nl = moved.find('\n', tab);
    back.push_back(moved.substr(tab + 1, nl - tab - 1) + "\t" + moved.substr(at + 3, tab - at - 3));
    at = nl;
  }
  int ok = 0;
  auto start = std::chrono::steady_clock::now();
  for (const auto& l : back) ok += HelperFiles::restore({l}, home, log, root).rfind("OK\t", 0) == 0;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("restored %d of %d items, one call each, log of %d lines: %.3f ms per item\n", ok, items, lines,
              ms / std::max(1, items));
  fs::remove_all(root);
  return ok == items ? 0 : 1;
}
