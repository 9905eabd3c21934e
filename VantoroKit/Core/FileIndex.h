// The shared, persistent index of a folder tree. The first request for a
// root walks it in parallel; a walk of at least 2 seconds is kept in memory,
// written to a cache file and followed by a change watcher, so later requests
// re-read only the folders that changed. After a restart the cache file is
// read back. One index is held in memory at a time.
//
// One shared instance per process; tests make their own with Options.
// Thread-safe: every request holds the index's lock for its whole duration,
// so a second caller waits. The cache-file write and the onTree hook run
// later on background threads with copies of the tree.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Files/ChangeWatcher.h"
#include "VantoroKit/Core/IndexTree.h"

class ScanCounter;

class FileIndex {
 public:
  // What one check of a reload did (benchmarks read it).
  struct CheckReport {
    size_t folders = 0;           // folders looked at
    size_t changed = 0;           // folders found changed
    double seconds = 0;           // the look itself, from when every folder was watched
    double processorSeconds = 0;  // the process's processor time meanwhile
  };
  struct Options {
    double keepAfter = 2.0;  // seconds a walk must take for its tree to be kept
    std::string cacheDir;    // empty: cacheDir() at each use
    // The clock that times a walk; empty: steady_clock::now (tests step it).
    std::function<std::chrono::steady_clock::time_point()> clock{};
  };

  FileIndex() : FileIndex(Options{}) {}
  explicit FileIndex(Options options);
  ~FileIndex();
  FileIndex(const FileIndex&) = delete;
  FileIndex& operator=(const FileIndex&) = delete;

  static FileIndex& shared();

  // The up-to-date index of the folder `root`. `counter` (callers pass
  // ScanCounter::current(); may be null) receives progress while folders are
  // listed. Never fails: an unreadable root gives a tree of the root record
  // alone, with `walked` false.
  IndexTree tree(const std::string& root, bool includeCloud, ScanCounter* counter);

  // Drops the kept index of that key from memory and, with `onDisk`, deletes
  // its cache file (errors ignored).
  void forget(const std::string& root, bool includeCloud, bool onDisk);

  // Whether an index for that key is held in memory now.
  bool isKept(const std::string& root, bool includeCloud);

  // Blocks until no check of a reloaded index runs (tests and benchmarks).
  // After a reload, a background pass at the lowest priority looks at every
  // file of the folders the cache file holds, reports the folders whose files
  // differ from what the file recorded, and has them read again and the cache
  // file rewritten; a build of any tree, dropping the index or the end of the
  // process stops it.
  void waitForChecks();
  // Called (on the check's thread) after each check that ran to its end.
  void setOnChecked(std::function<void(const CheckReport&)> hook);

  // Called with a copy of every tree handed out and its cloud flag, on a
  // background thread, without waiting. Nothing until installed.
  using Hook = std::function<void(const IndexTree&, bool includeCloud)>;
  static void setOnTree(Hook hook);
  static Hook onTree();

  // The user's caches folder + "Vantoro/Index".
  static std::string cacheDir();

  // `path` with links, "." and ".." resolved (realpath); when that fails
  // (nothing there), the path with "." and ".." components and repeated or
  // trailing "/" removed.
  static std::string realPath(const std::string& path);

  // The index key: the real path, plus "|cloud" when cloud folders are included.
  static std::string key(const std::string& root, bool includeCloud);

  // The cache file's name of a key: 64-bit FNV-1a of its bytes in lower-case
  // hexadecimal without leading zeros, + ".index".
  static std::string fileName(std::string_view key);

 private:
  class Check;
  struct Kept {
    IndexTree tree;
    std::optional<IndexTree> answer;         // a copy of an unchanged reloaded tree, for the first request
    std::unique_ptr<ChangeWatcher> watcher;  // always set
    bool includeCloud = false;
    std::chrono::system_clock::time_point used;
    // Until the check of a reload has published what it found, the cache
    // file keeps the last event it was read with: the next reload checks again.
    bool checking = false;
    uint64_t loadedEvent = 0;
    std::shared_ptr<Check> check;  // stopped (not waited for) when the index goes
    Kept() = default;
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    ~Kept();
  };

  IndexTree makeTree(const std::string& root, bool includeCloud, ScanCounter* counter);
  IndexTree build(const std::string& key, const std::string& rootPath, bool includeCloud, ScanCounter* counter);
  std::unique_ptr<Kept> load(const std::string& key, const std::string& rootPath, bool includeCloud);
  void save(const std::string& key, const Kept& kept);
  // Applies what the watcher collected and writes the cache file when
  // anything changed or `write`; false when the watcher asks for a rebuild.
  // REQUIRES: lock_ held.
  bool refresh(const std::string& key, Kept& kept, ScanCounter* counter, bool write = false);
  static void runCheck(std::shared_ptr<Check> check);
  void checkEnded();
  std::string file(const std::string& key) const;
  static std::optional<std::string> deviceUUID(const std::string& path);

  const Options options_;
  std::mutex lock_;
  std::map<std::string, std::unique_ptr<Kept>> kept_;  // guarded by lock_
  std::mutex checksMutex_;
  std::condition_variable checksDone_;
  int checks_ = 0;                                     // guarded by checksMutex_: checks running
  std::function<void(const CheckReport&)> onChecked_;  // guarded by lock_
};
