// Follows one folder tree and collects the folders whose entries changed, so
// that the file index re-reads only those; reports when changes were lost and
// the index must be rebuilt.
//
// Stand-in for the platform's file-system event stream, on inotify. Caveats:
// - inotify is not recursive: every folder of the tree gets a watch of its
//   own (folders that appear later get theirs as they appear), so a tree needs
//   as many watches as folders; a watch that cannot be added fails the start.
// - There is no event history. An "event id" is the wall-clock time in
//   nanoseconds (now()). Replaying "since" an id means: folders of the tree
//   whose modification or change time is later than it, and known files whose
//   size or change time differ, are reported as changed, one statx each, no
//   listing. A small file appended while nobody watched goes unseen until its
//   folder changes; that is the price of not listing everything again.
// - lastEvent() is the id up to which every change has been handed out by
//   take() (the `since` given at the start until the first take(); while
//   folders still get their watches in the background, at most the time of
//   the start's look at times).
// - take() drains what the kernel has queued at once; it never waits.
// Thread-safe: take() and lastEvent() may be called from any thread while the
// watcher's own reader thread notes events.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ChangeWatcher {
 public:
  // A file the caller knows, by its folder's number in Baseline::dirs.
  struct KnownFile {
    uint32_t dir = 0;
    std::string name;
    int64_t size = 0;
    double changed = 0;  // seconds since 1970, as the listing gave it
  };
  // What the caller holds: the folders to follow (the watched path first),
  // the files it recorded, and folders it never lists (never followed).
  struct Baseline {
    std::vector<std::string> dirs;
    std::vector<KnownFile> files;
    std::vector<std::string> skip;
  };
  struct Changes {
    // Folder path -> true when its whole subtree must be read again, false
    // when only its own entries changed.
    std::unordered_map<std::string, bool> changes;
    bool rebuild = false;  // changes were lost or the root itself changed
  };

  // Flags of one noted event.
  static constexpr uint32_t kMustScanSubDirs = 0x01;
  static constexpr uint32_t kUserDropped = 0x02;
  static constexpr uint32_t kKernelDropped = 0x04;
  static constexpr uint32_t kIdsWrapped = 0x08;
  static constexpr uint32_t kHistoryDone = 0x10;
  static constexpr uint32_t kRootChanged = 0x20;

  // The current event id: wall-clock nanoseconds.
  static uint64_t now();

  // How the folders get their watches.
  enum class Watch {
    now,         // all before start() returns: a watch that cannot be added fails the start
    background,  // on the watcher's thread after start() returns; one that cannot be
                 // added later asks for a rebuild. The look at times is done at once.
  };

  // Starts following `path` (a folder) with changes since `since`. Event
  // paths beginning with `strip` + "/" lose the `strip` part. Nothing when
  // inotify is unavailable or the root cannot be watched, and with
  // Watch::now when a listed folder cannot be watched (for a reason other
  // than the folder having gone or become unreadable).
  static std::unique_ptr<ChangeWatcher> start(const std::string& path, uint64_t since, std::optional<std::string> strip,
                                              Baseline baseline, Watch watch = Watch::now);
  ~ChangeWatcher();
  ChangeWatcher(const ChangeWatcher&) = delete;
  ChangeWatcher& operator=(const ChangeWatcher&) = delete;

  // Hands over and clears what was collected, after draining the kernel's queue.
  Changes take();

  uint64_t lastEvent() const;

  // Whether every folder is watched: from here on every change is an event.
  bool following() const;

  // What the watcher was started with; unchanged until released.
  const Baseline& baseline() const { return baseline_; }
  // Frees the baseline, which the watcher needs no more once it follows
  // every folder. REQUIRES: following().
  void releaseBaseline();

  // A change found by other means than an event: handed out by the next
  // take() like the events (`path` a folder whose own entries changed).
  void report(const std::string& path);
  // Changes were lost: the next take() asks for a rebuild.
  void reportLost();

  // Test hook: while held, watchers' reader threads leave events in the
  // kernel queue (so it can overflow) and add no watches in the background;
  // take() still drains the queue.
  static void holdReadersForTesting(bool hold);

 private:
  ChangeWatcher() = default;
  bool watchAll();                                  // Watch::now: every folder, or false
  std::vector<size_t> lookAtTimes(uint64_t since);  // notes folders with files changed since
  // Folders made after their parent was listed are in no baseline: follow
  // those inside folders found changed, and have them read again wholly.
  void followNew(const std::vector<size_t>& changed);
  void followNew(const std::string& dir);     // REQUIRES: readMutex_ held
  void watchInBackground(uint64_t lookedAt);  // on reader_: watch, then look again
  // The open folder of the last name looked up (-1 when it could not be opened).
  struct Parent {
    std::string path;
    int fd = -1;
    Parent() = default;
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
    ~Parent();
  };
  bool changedSince(size_t dir, double after, Parent* parent = nullptr) const;
  void readerLoop();
  bool drainQueue();  // REQUIRES: readMutex_ held; false when nothing was there
  void handle(int wd, uint32_t mask, std::string_view name);
  void addTree(const std::string& dir);
  void dropTree(const std::string& dir);
  bool addWatch(const std::string& dir, bool mustSucceed);
  void note(std::string path, uint32_t flags);

  std::optional<std::string> strip_;
  Baseline baseline_;              // set before reader_ starts, then read-only until released
  std::vector<size_t> filesFrom_;  // baseline_.files of folder i: [filesFrom_[i], filesFrom_[i+1])
  std::atomic<bool> stopping_{false};
  int fd_ = -1;
  int wake_ = -1;
  int rootWd_ = -1;
  uint64_t rootDevice_ = 0;
  std::set<std::string> skip_;
  std::thread reader_;

  std::mutex readMutex_;                         // one reader of the queue at a time
  std::atomic<int> takers_{0};                   // take() calls waiting for readMutex_
  std::unordered_map<int, std::string> wdPath_;  // guarded by readMutex_
  std::map<std::string, int> pathWd_;            // guarded by readMutex_; ordered for subtrees
  std::unordered_set<std::string_view> known_;   // guarded by readMutex_; baseline_.dirs, made when needed

  mutable std::mutex lock_;
  std::unordered_map<std::string, bool> changes_;  // guarded by lock_
  bool rebuild_ = false;                           // guarded by lock_
  bool historyDone_ = false;                       // guarded by lock_
  uint64_t lastEvent_ = 0;                         // guarded by lock_
  uint64_t lookedAt_ = 0;  // Watch::background: when the start looked at times; set before reader_ starts

  static std::atomic<bool> holdReaders_;
};
