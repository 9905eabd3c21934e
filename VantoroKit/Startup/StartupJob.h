// The Startup tool's loading as the engine's Job: the launch jobs and login
// items (with the helper's background-task dump when an administrator
// approved the helper), each start its own run, since loads may overlap.
// The Startup page's model, the security checks and the smart scan share it;
// the result of the last load is the startup items the others read.
//
// Thread-safe; load() returns at once, and the run reports through the
// Job's listeners.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VantoroKit/Admin/Removal.h"
#include "VantoroKit/Core/Job.h"
#include "VantoroKit/Startup/BackgroundItems.h"

// What the Startup work calls outside itself; tests hand in their own places.
struct BackgroundServices {
  std::function<bool()> adminApproved;  // the thread that starts a run
  // The helper's "btm" reply; nothing when the helper cannot be started or
  // does not answer in time (worker thread).
  std::function<std::optional<std::string>()> dump;
  std::function<BackgroundItems::Scan(const std::optional<std::vector<BTMRecord>>&)> scan;  // worker
  std::function<bool(const BackgroundItem&, bool on)> setEnabled;                           // worker
  // Moves the user's own files to the Trash; the paths that did not move (worker).
  std::function<std::vector<std::string>(const std::vector<std::string>&)> trash;
  // The helper's move to the Trash; the root paths that moved, nothing without an answer (worker).
  std::function<std::optional<std::set<std::string>>(const std::vector<std::string>&)> adminTrash;
  std::function<std::string(const std::string&)> rootPath;
  // Whether this machine has the tool that lists login items (the helper's
  // dump). Linux has none: its autostart entries are read as jobs instead.
  std::function<bool()> dumpTool;

  // A helper that does not answer the dump within this time counts as no dump.
  static constexpr std::chrono::seconds kDumpTimeout{60};

  // The real scanner in `world`, the helper client and the Trash.
  static BackgroundServices standard();
  static BackgroundServices standard(BackgroundItems::World world);
  // The movers of a removal: `trash`, then `adminTrash`.
  Removal::Movers movers() const { return Removal::Movers::over(trash, adminApproved, adminTrash, rootPath); }
};

class StartupJob {
 public:
  using Runs = Job<BackgroundItems::Scan>;

  explicit StartupJob(BackgroundServices services) : services_(std::move(services)) {}

  const BackgroundServices& services() const { return services_; }
  Runs& runs() { return runs_; }
  bool running() const { return runs_.running(); }

  // Starts a load (always: loads overlap); `done` follows its listeners.
  void load(Runs::Done done = {});

  // The items of the last load that ended; none before the first.
  std::optional<BackgroundItems::Scan> items() const { return runs_.last(); }
  // Whether a reader of the items should load them first: no load has ended
  // and none is under way.
  bool empty() const;

 private:
  BackgroundServices services_;
  Runs runs_{Runs::Mode::overlapping};  // last: its runs end before the rest goes
};
