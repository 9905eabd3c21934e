// The System Junk tool's work as the engine's Job: a scan (the user's junk
// with the job's counter bound, then the helper's categories when it is
// approved) or a clean (the picked items to the Trash, through the helper
// for the administrator's, then a scan again without the counter), one run
// at a time. The junk page's model and the smart scan drive the same one.
//
// Thread-safe; scan() and clean() return at once, and the run reports
// through the Job's listeners.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "VantoroKit/Admin/Removal.h"
#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Core/Job.h"
#include "VantoroKit/Core/JunkCategory.h"
#include "VantoroKit/Core/ScanCounter.h"

// What the junk work calls outside itself; tests replace the helper's part.
struct JunkServices {
  struct Trashed {
    int64_t freed = 0;
    std::vector<std::string> failed;
  };
  std::function<std::vector<JunkCategory>()> scan;  // the user's junk (worker thread)
  std::function<bool()> adminApproved;              // the thread that starts a run
  // Blocking helper calls, made on a worker thread; nothing when the helper does not answer.
  std::function<std::optional<std::vector<JunkCategory>>()> adminScanJunk;
  std::function<std::optional<std::set<std::string>>(const std::vector<std::string>&)> adminTrash;
  std::function<std::string(const std::string&)> rootPath;
  // Moves the user's own items (worker thread).
  std::function<Trashed(const std::vector<std::string>&, const std::unordered_map<std::string, int64_t>&)> trash;
  std::function<void(int64_t safeJunk)> widgetUpdate;  // the model's thread; none in standard()

  // The real engines, helper client and Trash.
  static JunkServices standard();
  // The movers of a clean: the user's `trash`, the helper's `adminTrash`.
  Removal::Movers movers() const;
};

// What a clean moved. Outside JunkJob: an optional of a nested struct with
// member initializers cannot be made inside the class that nests it (clang).
struct JunkCleaned {
  std::set<std::string> movedByHelper;  // the helper's paths (rootPath) of what it moved
  int64_t freed = 0;
  int64_t skipped = 0;  // items sent that did not move
};

class JunkJob {
 public:
  using Cleaned = JunkCleaned;
  // What a run found.
  struct Found {
    std::vector<JunkCategory> cats;  // the user's, then the helper's after a scan
    bool adminUnavailable = false;   // approved, yet the helper did not answer
    std::optional<Cleaned> cleaned;  // set for a clean's run, whose cats are the scan after it
  };
  using Runs = Job<Found>;

  explicit JunkJob(JunkServices services);

  const JunkServices& services() const { return services_; }
  // The progress of scans, reset when one starts; the same for the job's life.
  ScanCounter* counter() const { return counter_.get(); }
  Runs& runs() { return runs_; }
  bool running() const { return runs_.running(); }

  // Sum of the ticked sizes of the categories that are switched on.
  static int64_t total(const std::vector<JunkCategory>& cats);

  // Starts a scan; false while a run is under way.
  bool scan();
  // Moves `rooted` through the helper and `own` (sizes by path) to the
  // Trash, records the widget's last clean, then scans again; false while a
  // run is under way.
  bool clean(std::vector<FileItem> rooted, std::vector<std::string> own,
             std::unordered_map<std::string, int64_t> sizes);

 private:
  JunkServices services_;
  std::shared_ptr<ScanCounter> counter_ = std::make_shared<ScanCounter>();
  Runs runs_;  // last: its runs end before the rest goes
};
