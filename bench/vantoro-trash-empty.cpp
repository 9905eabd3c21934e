// Emptying the Trash and evicting cloud files, for bench/trash_empty.sh.
//
//   vantoro-trash-empty measure    TrashBin::measure of every item of the
//       home Trash ($HOME, $XDG_DATA_HOME), deleting nothing; prints the
//       item count and bytes
//   vantoro-trash-empty empty      TrashBin::empty() of that Trash (the
//       helper not approved); prints what it freed and left
//   vantoro-trash-empty evict DIR FILES
//       makes FILES files of 4 KiB in 100 folders under DIR, marked for the
//       attribute provider, and evicts them all with
//       CloudDownloads::removeDownloads, while a sampler reads the process's
//       resident memory and thread count every 2 ms; prints the time, the
//       resident memory before and at its peak, the peak thread count and
//       the pool's width (the calling thread included)
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "Platform/Files/CloudProvider.h"
#include "VantoroKit/CloudDownloads/CloudDownloads.h"
#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Maintenance/TrashBin.h"

namespace {

using Clock = std::chrono::steady_clock;

// A field of /proc/self/status ("VmRSS" in kB, "Threads").
long status(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::stol(line.substr(n + 1));
  return -1;
}

int evict(const std::string& dir, long files) {
  const std::string block(4096, 'e');
  for (long i = 0; i < files; ++i) {
    const std::string folder = dir + "/f" + std::to_string(i % 100);
    if (i < 100) std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + std::to_string(i) + ".bin";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, block.data(), block.size()) != ssize_t(block.size())) return 1;
    ::close(fd);
    CloudProvider::AttributeProvider::mark(path, "ubiquitous");
    CloudProvider::AttributeProvider::mark(path, "uploaded");
  }
  // Written long ago, as a cloud file would be: eviction should not wait on writeback.
  ::sync();
  CloudProvider::use(std::make_shared<CloudProvider::AttributeProvider>(/*logCalls=*/false));
  const long before = status("VmRSS");
  std::atomic<bool> done{false};
  std::atomic<long> peakRss{before}, peakThreads{0};
  std::thread sampler([&] {
    while (!done) {
      peakRss = std::max(peakRss.load(), status("VmRSS"));
      peakThreads = std::max(peakThreads.load(), status("Threads"));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const auto start = Clock::now();
  const auto r = CloudDownloads::removeDownloads({dir}, nullptr);
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  sampler.join();
  std::printf(
      "%ld files: evicted %lld bytes in %.2f s; resident %ld kB before, %ld kB at most (+%ld kB); "
      "at most %ld threads (the sampler and %lld working, the caller among them)\n",
      files, static_cast<long long>(r.freed), took, before, peakRss.load(), peakRss.load() - before, peakThreads.load(),
      static_cast<long long>(Parallel::width()));
  return r.freed == files * 4096 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "measure") == 0) {
    const auto items = TrashBin::items();
    int64_t bytes = 0;
    for (const auto& [path, size] : TrashBin::measure(items)) bytes += size;
    std::printf("%zu items, %lld bytes\n", items.size(), static_cast<long long>(bytes));
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "empty") == 0) {
    const TrashBin::Emptied e = TrashBin::empty();
    std::printf("freed %lld bytes, %lld left\n", static_cast<long long>(e.freed), static_cast<long long>(e.failed));
    return e.failed == 0 ? 0 : 1;
  }
  if (argc == 4 && std::strcmp(argv[1], "evict") == 0) return evict(argv[2], std::stol(argv[3]));
  std::fprintf(stderr, "usage: %s measure | empty | evict DIR FILES\n", argv[0]);
  return 2;
}
