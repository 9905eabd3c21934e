/*
 * Samples the process table and works out each process's processor share from what the previous
 * sample stored. Each pass builds fresh tables of ticks, memory and looked-up names while reading
 * the old ones, then swaps them in together with the time. topProcesses then orders and cuts such
 * rows without touching the sampler.
 */
#include "VantoroKit/Monitor/ProcessSampler.h"

#include <algorithm>

#include "Platform/Services/Processes.h"
#include "Platform/Text/Utf8.h"
#include "VantoroKit/Monitor/Probe.h"

namespace {

// The kernel keeps 15 bytes of a process's name.
constexpr size_t kShortNameLimit = 15;

// Samples between two readings of an idle process's memory.
constexpr uint64_t kMemoryEvery = 5;

std::string lastComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ProcessSampler::ProcessSampler(std::string root, std::function<uint64_t()> clock)
    : root_(std::move(root)), clock_(clock ? std::move(clock) : Probe::absoluteTime) {}

// For "background-task" (15 bytes) and "/opt/background-tasks" the result is "background-tasks"; a
// path that does not begin with the short name leaves it as it is.
std::string ProcessSampler::displayName(const std::string& shortName, const std::string& path) {
  std::string last = lastComponent(path);
  if (shortName.size() >= kShortNameLimit && shortName.size() < last.size() &&
      last.compare(0, shortName.size(), shortName) == 0)
    return last;
  return shortName;
}

std::vector<ProcessUsage> ProcessSampler::sample() {
  Processes::Reader reader(root_);
  std::vector<ProcessUsage> rows;
  const uint64_t now = clock_();
  // 0 on the first sample or when the clock has not advanced, which leaves the shares at 0 instead
  // of dividing by zero.
  const uint64_t elapsed = lastTime_ != 0 && now > lastTime_ ? now - lastTime_ : 0;
  const double nsPerTick = 1e9 / static_cast<double>(Processes::clockTicksPerSecond());
  const uint32_t me = Processes::realUid();
  const int32_t self = Processes::ownPid();

  // Filled anew on each pass, so ended processes drop out without a separate cleanup.
  std::unordered_map<int32_t, Previous> table;
  std::unordered_map<int32_t, Named> names;
  const auto pids = reader.pids();
  table.reserve(pids.size());
  rows.reserve(pids.size());
  // A process that has not run since the previous sample cannot have grown:
  // its memory figures are read again only every few samples (reclaim and
  // swapping shrink them without it running).
  const bool freshMemory = samples_++ % kMemoryEvery == 0;
  for (int32_t pid : pids) {
    auto info = reader.readStat(pid);
    if (!info) continue;  // ended between listing and reading
    auto prev = last_.find(pid);
    // The start time tells a reused pid from the process seen before. same also guards the later
    // reads through prev, which may be the end iterator.
    const bool same = prev != last_.end() && prev->second.startTime == info->startTime;
    if (!freshMemory && same && prev->second.cpuTicks == info->cpuTicks) {
      info->resident = prev->second.resident;
      info->footprint = prev->second.footprint;
    } else if (!reader.readMemory(*info)) {
      continue;
    }
    // Carried-over memory figures are stored again, so they last until the next full reading.
    table[pid] = {info->startTime, info->cpuTicks, info->resident, info->footprint};

    ProcessUsage row;
    row.pid = pid;
    row.startTime = info->startTime;
    row.uid = info->uid.value_or(0);
    row.memory = info->footprint.value_or(info->resident);
    row.name = info->comm;
    if (row.name.size() >= kShortNameLimit && !info->kernelThread) {  // kernel threads have no executable
      auto known = fullNames_.find(pid);
      if (known != fullNames_.end() && known->second.startTime == info->startTime) {
        row.name = known->second.name;
      } else {
        std::string full = row.name;
        if (auto exe = reader.executable(pid)) full = displayName(row.name, *exe);
        // The first argument is tried only when the executable gave no longer name.
        if (full == row.name) {
          if (auto arg = reader.argv0(pid)) full = displayName(row.name, *arg);
        }
        row.name = full;
      }
      // Stored even when no longer name was found, so the lookups are not repeated at each sample.
      names[pid] = {info->startTime, row.name};
    }
    // The kernel's cut can split a multi-byte character. The repair comes after the comparisons,
    // which need the raw bytes.
    row.name = Utf8::repaired(row.name);
    if (row.name.empty()) row.name = "pid " + std::to_string(pid);

    if (lastTime_ != 0 && same) {
      uint64_t used = info->cpuTicks >= prev->second.cpuTicks ? info->cpuTicks - prev->second.cpuTicks : 0;
      // At 100 ticks a second a tick is 10,000,000 ns, so 50 ticks within 2 seconds give 25
      // percent.
      if (elapsed != 0) row.cpu = static_cast<double>(used) * nsPerTick / static_cast<double>(elapsed) * 100.0;
    }
    // An unknown owner is shown as uid 0 in the row but can never be quit, because the test needs
    // the real value.
    row.canQuit = info->uid && *info->uid == me && pid != self && !info->kernelThread;
    rows.push_back(std::move(row));
  }
  last_ = std::move(table);
  fullNames_ = std::move(names);
  lastTime_ = now;
  return rows;
}

std::vector<ProcessUsage> topProcesses(std::vector<ProcessUsage> rows, bool byMemory, size_t n) {
  // Stable sorting keeps equal rows in their incoming order, so idle processes do not swap places
  // between samples.
  std::stable_sort(rows.begin(), rows.end(), [byMemory](const ProcessUsage& a, const ProcessUsage& b) {
    return byMemory ? a.memory > b.memory : a.cpu > b.cpu;
  });
  if (rows.size() > n) rows.resize(n);
  return rows;
}
