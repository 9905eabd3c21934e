// The file index for bench/index.sh, each mode a whole process as the app
// has it at start: one FileIndex, one request.
//
// usage: vantoro-index first DIR CACHEDIR  the first request of a process: a reload when CACHEDIR
//                                          holds the tree's cache file, else a walk (kept only when
//                                          it is read back); prints the answer and ends at once
//        vantoro-index save DIR CACHEDIR   walk, keep, write the cache file, wait for the write
//        vantoro-index keep DIR CACHEDIR   the first request, then wait until every folder is
//                                          watched and the check of a reload is done; prints the
//                                          answer's time, the check's wall and processor time and
//                                          the resident memory with the index kept
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Platform/Services/Background.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Core/ScanCounter.h"

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

long residentKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s first|save|keep DIR CACHEDIR\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1], dir = argv[2], cache = argv[3];
  const auto start = std::chrono::steady_clock::now();
  // Only a walk for "save" is kept: anything else kept was read back.
  FileIndex::CheckReport check;
  FileIndex index(FileIndex::Options{mode == "save" ? 0.0 : 1e9, cache, {}});
  index.setOnChecked([&check](const FileIndex::CheckReport& r) { check = r; });
  ScanCounter counter;
  IndexTree t = index.tree(dir, false, &counter);
  const std::chrono::duration<double> answer = std::chrono::steady_clock::now() - start;
  const double cpuAtAnswer = cpuSeconds();
  size_t files = 0;
  for (const auto& d : t.dirs) files += d.files.size();
  const bool loaded = mode != "save" && index.isKept(dir, false);
  std::printf("%s: %zu folders, %zu recorded files, %lld bytes\n", loaded ? "reloaded" : "walked", t.dirs.size(), files,
              (long long)t.totals()[0]);
  std::fflush(stdout);
  if (mode == "first") _exit(0);  // the answer is what is timed
  if (mode == "save") {
    Background::waitIdle();
    return 0;
  }
  index.waitForChecks();
  const std::chrono::duration<double> checked = std::chrono::steady_clock::now() - start;
  const double afterAnswer = cpuSeconds() - cpuAtAnswer;
  t = {};
  malloc_trim(0);  // what is kept, not what was freed on the way
  std::printf(
      "answer %.3f s; every folder watched and checked %.3f s later, %.3f s of processor time;\n"
      "the check alone: %zu folders, %zu changed, %.3f s, %.3f s of processor time; resident %ld KiB\n",
      answer.count(), checked.count() - answer.count(), afterAnswer, check.folders, check.changed, check.seconds,
      check.processorSeconds, residentKiB());
  return 0;
}
