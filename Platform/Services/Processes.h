// The process table: per-process processor time, memory, owner and names,
// and a terminate request that can never reach a reused process id.
//
// Stand-in for the process-information calls (listing, task and BSD records,
// resource usage, name and path), read from /proc below `root`. Differences:
// - the short name is the kernel's "comm", cut at 15 bytes; the executable's
//   path is readable only for our own processes (or as root), so argv[0] is
//   offered beside it;
// - the "physical footprint" is the anonymous resident memory (resident
//   minus file-backed and shared pages, from statm): what the process itself
//   holds, as the footprint is;
// - processor time is in clock ticks (clockTicksPerSecond()), with a
//   resolution of 10 ms.
// A Reader holds one descriptor on <root>/proc; one Reader per thread. The
// free functions are callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Processes {

struct Info {
  int32_t pid = 0;
  std::string comm;                  // the kernel's short name, raw bytes
  std::optional<uint32_t> uid;       // owner, absent when it cannot be read
  uint64_t startTime = 0;            // clock ticks after boot; with the pid it names one process
  uint64_t cpuTicks = 0;             // user + system time of all its threads
  int64_t resident = 0;              // bytes
  std::optional<int64_t> footprint;  // bytes of anonymous resident memory
  bool kernelThread = false;
};

class Reader {
 public:
  explicit Reader(const std::string& root = "/");
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool valid() const { return procFd_ >= 0; }
  // Every process id, ascending; empty when /proc cannot be read.
  std::vector<int32_t> pids() const;
  // Absent when the process ended meanwhile or its stat cannot be parsed.
  std::optional<Info> read(int32_t pid) const;
  // The same without the memory figures (one file less to read).
  std::optional<Info> readStat(int32_t pid) const;
  // Fills in `info`'s memory figures; false when the process has ended.
  bool readMemory(Info& info) const;
  // The executable's path; absent for other users' processes and kernel threads.
  std::optional<std::string> executable(int32_t pid) const;
  // The first argument of its command line; absent when empty (kernel threads).
  std::optional<std::string> argv0(int32_t pid) const;

 private:
  int procFd_ = -1;
};

// Parses the text of /proc/PID/stat; absent when malformed.
std::optional<Info> parseStat(int32_t pid, std::string_view text);

uint64_t clockTicksPerSecond();
uint32_t realUid();
int32_t ownPid();

// Sends SIGTERM to `pid` only while it is the process that was sampled: the
// process is pinned with a pidfd first, then its start time and owner are
// checked against `startTime` and `uid`. False when it has gone, was
// replaced, belongs to someone else now, or the signal was refused.
bool terminate(int32_t pid, uint64_t startTime, uint32_t uid);

}  // namespace Processes
