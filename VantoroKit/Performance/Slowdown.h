// The diagnosis of what slows the machine down: one snapshot of processes,
// memory, disk, temperature and uptime, turned into a short list of causes,
// most severe first, each with at most one fix.
//
// Stateless; callable from any thread. read() blocks for about a second (two
// process samples) plus the backup tool's answer (at most 5 seconds).
//
// On Linux, processor use per process comes from /proc samples across a
// second rather than the process lister's lifetime average, and a process
// counts only when it was there and busy across the whole second; the process list's
// "command" is the executable's path where it can be read (our own
// processes), else an absolute argv[0], else the kernel's short name. Kernel
// threads are not processes of any application and are left out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VantoroKit/Monitor/Probe.h"

namespace Slowdown {

// One line of the process list.
struct Proc {
  int32_t pid = 0;
  uint32_t uid = 0;
  double cpu = 0;          // percent of one core; may exceed 100
  int64_t memory = 0;      // bytes
  std::string path;        // the command as listed: a path or a bare name
  uint64_t startTime = 0;  // with pid, names the process for quitting; 0 when unknown
  bool operator==(const Proc&) const = default;
};

// The processes of one application or executable, summed.
struct Load {
  std::string name;
  std::optional<std::string> bundle;  // the ".app" bundle the processes run from
  std::vector<int32_t> pids;          // in the order met
  std::set<uint32_t> uids;
  double cpu = 0;
  int64_t memory = 0;
  std::string path;  // the bundle when there is one, else the executable
};

struct Reading {
  std::vector<Proc> procs;
  uint32_t me = 0;
  Probe::Memory memory;
  ThermalState thermal = ThermalState::nominal;
  int64_t free = 0;   // available bytes of the startup volume
  int64_t total = 0;  // its capacity
  bool backupRunning = false;
  bool lowPower = false;
  double uptime = 0;      // seconds
  std::set<int32_t> own;  // this program's processes and those of its agent, helper and widget
  // The programs that startup items run (systemd units, autostart entries),
  // as written and as their links resolve: only these are sent to Startup.
  std::set<std::string> startupPrograms;
  // The user database's names of the accounts the processes run for (a
  // load of other accounts says whose it is); an id missing here reads
  // "user <id>".
  std::map<uint32_t, std::string> accounts;
};

enum class Severity { low = 0, medium = 1, high = 2 };

struct Fix {
  enum class Kind { none, quit, tool, settings };
  Kind kind = Kind::none;
  std::string name;                   // quit: the application's name
  std::optional<std::string> bundle;  // quit
  std::vector<int32_t> pids;          // quit: ascending
  std::string tool;                   // tool: the tool's title ("System Junk", "Startup")
  std::string link;                   // settings: the pane's link
  bool operator==(const Fix&) const = default;

  static Fix quit(std::string name, std::optional<std::string> bundle, std::vector<int32_t> pids);
  static Fix openTool(std::string title);
  static Fix settings(std::string link);
};

struct Cause {
  std::string title;
  std::string detail;
  std::string icon;
  Severity severity = Severity::low;
  Fix fix;
  bool operator==(const Cause&) const = default;
};

// Where read() looks; tests replace any part.
struct Sources {
  std::string root = "/";  // holds /proc and /sys
  std::string tmutil = "/usr/bin/tmutil";
  std::function<void(double)> sleep;  // a real sleep when empty
  std::function<double()> now;        // seconds since 1970; the system clock when empty
  // The programs of the startup items; those of the Linux places when empty.
  std::function<std::set<std::string>()> startupPrograms;
};

Reading read(const Sources& sources = {});

// Parses the process lister's "pid uid pcpu rss comm" lines.
std::vector<Proc> parsePS(const std::string& text);

// This program's process and those of `procs` that run one of Vantoro's
// programs (by executable name).
std::set<int32_t> ownProcesses(const std::vector<Proc>& procs);

// Loads, highest processor use first.
std::vector<Load> group(const std::vector<Proc>& procs, uint32_t me);

// Vantoro's own processes (`reading.own`) are never named as a cause: they
// are busy because the user is using them. A busy process of the system is
// sent to Startup only when a startup item runs it (`reading.startupPrograms`).
std::vector<Cause> causes(const Reading& reading);

// Ends the processes of `pids` that are still the sampled ones (`startTimes`)
// and belong to the user. Linux keeps no registry of running applications by
// bundle, so every quit is a SIGTERM to the processes; a pid without a known
// start time is left alone.
void quit(const std::optional<std::string>& bundle, const std::vector<int32_t>& pids,
          const std::map<int32_t, uint64_t>& startTimes);

}  // namespace Slowdown
