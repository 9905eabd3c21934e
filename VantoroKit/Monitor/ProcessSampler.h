// Per-process processor share and memory, from two samples of the process
// table.
//
// A ProcessSampler remembers each process's processor time at its previous
// sample, so a share is the time used between two samples, not an average
// over the process's life. Not safe for use from two threads at once; the
// monitor keeps its one sampler on one serial worker.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct ProcessUsage {
  int32_t pid = 0;
  std::string name;
  double cpu = 0;          // percent of one processor since the previous sample; may exceed 100
  int64_t memory = 0;      // bytes: anonymous resident memory, else the resident size
  bool canQuit = false;    // ours, not this program, not a kernel thread
  uint64_t startTime = 0;  // with pid, names the process for quitting
  uint32_t uid = 0;        // owner at sampling time
  bool operator==(const ProcessUsage&) const = default;
};

class ProcessSampler {
 public:
  // `root` is the folder holding "proc"; `clock` gives monotonic nanoseconds.
  explicit ProcessSampler(std::string root = "/", std::function<uint64_t()> clock = nullptr);

  // One row per process, in ascending pid order, without any cap on the
  // count. The first sample gives cpu 0 for every row; a process whose pid
  // was reused since the previous sample counts from 0 again.
  std::vector<ProcessUsage> sample();

  // The executable's file name when `shortName` is the kernel's cut form of
  // it (15 characters or more, shorter than that name, and its beginning);
  // otherwise `shortName`.
  static std::string displayName(const std::string& shortName, const std::string& path);

 private:
  struct Previous {
    uint64_t startTime = 0;
    uint64_t cpuTicks = 0;
    int64_t resident = 0;
    std::optional<int64_t> footprint;
  };
  struct Named {
    uint64_t startTime = 0;
    std::string name;
  };
  std::string root_;
  std::function<uint64_t()> clock_;
  std::unordered_map<int32_t, Previous> last_;
  uint64_t lastTime_ = 0;
  uint64_t samples_ = 0;
  std::unordered_map<int32_t, Named> fullNames_;  // names looked up for cut short names
};

// `rows` sorted stably by memory (byMemory) or cpu, largest first; the first `n`.
std::vector<ProcessUsage> topProcesses(std::vector<ProcessUsage> rows, bool byMemory, size_t n);
