// The cleaning history: every item that the app or its agent moved to the
// Trash, kept so that the user can see what was cleaned and put items back.
//
// One store per process, History::shared(), saved as "history.json" in the
// "history" folder of application support. All members are safe to call from
// any thread: a lock guards the entries and every reader works on a copy.
// The file is written on the store's own writer thread, never on the caller's.
// The app and the agent both write the file: each write takes a lock file
// beside it, reads the file again, merges by `id` and prunes, so no entry
// recorded by either process is lost, and the store takes in what the other
// process recorded. Observers are called on the thread that made the change,
// or on the writer thread for what it took in (a UI observer re-posts to its
// own thread). Pending writes are background work: Background::waitIdle()
// returns once they are written.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Platform/Text/Uuid.h"

// The identity of an item in the Trash when it was recorded (no links followed).
struct FileID {
  int64_t device = 0;
  uint64_t inode = 0;
  // Creation time in nanoseconds since 1970, where the file system keeps one:
  // Linux reuses a freed inode number at once, so device and inode alone may
  // name a later, unrelated item. Absent in entries written without it.
  std::optional<int64_t> birth;

  // Whether `now` (the identity found now) is the recorded item.
  bool sameItem(const FileID& now) const {
    return device == now.device && inode == now.inode && (!birth || !now.birth || *birth == *now.birth);
  }
  bool operator==(const FileID&) const = default;
};

// One moved item. `restoredTo` is set once, when the item is put back.
struct HistoryEntry {
  Uuid id;
  std::string original;                // absolute path before the move
  std::optional<std::string> trashed;  // path in the Trash; absent when unknown
  int64_t size = 0;                    // bytes counted (0 for helper moves)
  std::chrono::system_clock::time_point date;
  Uuid session;
  std::optional<std::string> source;      // the tool that removed it, when one was bound
  std::optional<std::string> restoredTo;  // absent until restored
  std::optional<FileID> fileID;           // absent when the trashed item could not be examined
  std::optional<bool> root;               // true for helper moves; never false

  bool operator==(const HistoryEntry&) const = default;
};

class History {
 public:
  using Date = std::chrono::system_clock::time_point;

  // One item moved by FS::trash: where it was, where it went (when known), its size.
  struct Move {
    std::string original;
    std::optional<std::string> trashed;
    int64_t size = 0;
  };

  // One burst of removals by one tool.
  struct Session {
    Uuid id;
    Date date;                          // the date of its latest entry
    std::optional<std::string> source;  // the source of its first entry
    std::vector<HistoryEntry> items;    // largest first; equal sizes keep their order
  };

  enum class Status {
    restorable,  // in the Trash at its recorded path, same device and inode
    gone,        // nothing there any more, or another item took the name
    restored,    // already put back
    unverified,  // no trashed path or no file id to compare with
  };

  // Thrown by the restore operations; what() is the user-facing message.
  class RestoreError : public std::runtime_error {
   public:
    enum class Kind { gone, notInTrash, unverified };
    explicit RestoreError(Kind kind);
    Kind kind() const { return kind_; }

   private:
    Kind kind_;
  };

  // A store whose file is "history.json" in `folder`, loaded now; without a
  // folder the history lives in memory only (what tests use).
  explicit History(std::optional<std::string> folder);
  // Waits for the pending write.
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  // The process's store, over the application-support folder; made on first
  // use. It follows that folder as the settings do: when the home changes
  // (one per test case), pending writes finish and the store reads the
  // history of the new home.
  static History& shared();

  // The path of "history.json"; absent for a memory-only store.
  const std::optional<std::string>& file() const { return file_; }

  // --- Recording (each one change: saved, then observers told) ---

  // One entry per move, under the calling thread's source. Nothing for an empty list.
  void record(const std::vector<Move>& moves, Date now);
  // One helper entry (size 0, root) per "OK<TAB>original[<TAB>trashed]" line of
  // the helper's reply to its trash job; other lines are skipped.
  void recordRoot(std::string_view reply, Date now);
  // Sets the first entry with `id` to restored at `path`. An unknown id changes
  // nothing: nothing is written and no observer is told.
  void markRestored(const Uuid& id, const std::string& path);

  // --- Reading (each works on a copy taken under the lock) ---

  // The entries, oldest first.
  std::vector<HistoryEntry> entries() const;
  // Total size of the entries dated at or after `since` that are not restored.
  int64_t freed(Date since) const;
  // Sessions, the one begun last first.
  std::vector<Session> sessions() const;
  // `entries` cut to the retention limits: younger than 90 days (future dates
  // stay), then the newest 20,000.
  static std::vector<HistoryEntry> pruned(std::vector<HistoryEntry> entries, Date now);

  // --- Observers ---

  using ObserverToken = uint64_t;
  // REQUIRES: the callback stays valid until removed.
  ObserverToken observe(std::function<void()> callback);
  void removeObserver(ObserverToken token);

  // Blocks until every change made so far has been written (or has failed).
  // False when the latest write failed: the file then lacks entries that
  // only this process holds, until a later write succeeds. True for a
  // store without a file.
  bool flush();

  // --- The calling tool's name, bound for the calls that remove items ---

  // The source bound on this thread; absent when none.
  static std::optional<std::string> source();
  // Binds a source on this thread for the binding's lifetime; work handed to
  // other threads gets the value passed explicitly.
  class SourceBinding {
   public:
    explicit SourceBinding(std::optional<std::string> source);
    ~SourceBinding();
    SourceBinding(const SourceBinding&) = delete;
    SourceBinding& operator=(const SourceBinding&) = delete;

   private:
    std::optional<std::string> previous_;
  };

  // --- Putting items back ---

  static Status status(const HistoryEntry& entry);
  // Puts the entry's item back at its original place (or a free name beside
  // it), marks the entry and returns the path used. Throws RestoreError, or
  // std::system_error for a failed folder creation or move (nothing moved then).
  std::string restore(const HistoryEntry& entry);
  // Moves `from` (which must lie in a Trash folder and, with `expect`, be that
  // item) to `to` or the next free name beside it, making missing folders.
  // Never replaces anything. Returns the path used; throws as above.
  static std::string restore(const std::string& from, const std::string& to, std::optional<FileID> expect);
  // Whether `path` lies in a Trash folder's items (its parent's links resolved).
  static bool isInTrash(const std::string& path);
  // `wanted` when free, else "name (restored).ext", "name (restored 2).ext", …
  // A folder keeps no extension (keepExtension false): its whole name is the base.
  static std::string freeName(const std::string& wanted, bool keepExtension);
  // Whether anything is at `path`, a dangling link included.
  static bool exists(const std::string& path);
  // The identity of the item at `path` now; absent when it cannot be examined.
  static std::optional<FileID> fileID(const std::string& path);
  // Where the item is to be shown: itself in the Trash when it is there, else
  // the Trash it should be in (`folder`: opened as a window rather than selected).
  struct TrashPlace {
    std::string path;
    bool folder = false;
  };
  static TrashPlace placeInTrash(const HistoryEntry& entry);
  // Shows the item, or the Trash it should be in, in the file manager; false
  // when nothing could show it. Blocks for a moment (Workspace::reveal).
  static bool revealInTrash(const HistoryEntry& entry);
  // Whether `path` is a real folder (not a link, not a package) to open as a window.
  static bool safeToOpen(const std::string& path);

  // --- The file format ---

  // The compact JSON array of the file: `entries`, then `unread` (JSON
  // texts of entries read earlier that this version could not read).
  static std::string encode(const std::vector<HistoryEntry>& entries, const std::vector<std::string>& unread = {});
  // A file's entries; an entry that lacks a required key, has a value of the
  // wrong type, a date no Date can hold or a path holding a NUL goes to
  // `unread` as its JSON text. std::nullopt when the text is no JSON array.
  struct Decoded {
    std::vector<HistoryEntry> entries;
    std::vector<std::string> unread;
  };
  static std::optional<Decoded> decodeFile(std::string_view text);
  // decodeFile()'s entries; std::nullopt also when one could not be read.
  static std::optional<std::vector<HistoryEntry>> decode(std::string_view text);
  // Seconds since 1 January 2001 00:00:00 UTC, the file's dates.
  static double referenceSeconds(Date date);
  static Date fromReferenceSeconds(double seconds);

 private:
  struct Item {
    std::string original;
    std::optional<std::string> trashed;
    int64_t size = 0;
    std::optional<FileID> fileID;
  };

  // Runs a mutation under the lock; when it reports a change, schedules a
  // write and tells the observers.
  void update(const std::function<bool(std::vector<HistoryEntry>&)>& mutation);
  // Appends entries for `items` (the mutation of both record operations).
  void add(std::vector<HistoryEntry>& entries, const std::vector<Item>& items, const std::optional<std::string>& source,
           Date now, bool root);
  void load();
  // Points the store at "history.json" in `folder` when it is elsewhere.
  void follow(const std::string& folder);
  void writerLoop();
  // Merges `mine` into the file under the lock file; returns the list written,
  // or std::nullopt when the file was left alone.
  std::optional<std::vector<HistoryEntry>> writeMerged(const std::vector<HistoryEntry>& mine, Date now);
  void notifyObservers();

  std::optional<std::string> file_;

  mutable std::mutex lock_;
  std::vector<HistoryEntry> items_;  // guarded by lock_; oldest first
  Date pruneNow_;                    // guarded by lock_; the time of the latest change
  uint64_t changes_ = 0;             // guarded by lock_; changes made
  uint64_t written_ = 0;             // guarded by lock_; changes handled by the writer
  bool stopping_ = false;            // guarded by lock_
  bool writeFailed_ = false;         // guarded by lock_: the latest write left the file behind
  bool writeHeld_ = false;           // guarded by lock_: pending writes hold a Background::beginWork()
  std::condition_variable wake_;     // writer: a change or stop
  std::condition_variable done_;     // flush: the writer caught up

  std::mutex observersLock_;
  std::map<ObserverToken, std::function<void()>> observers_;  // guarded by observersLock_
  ObserverToken nextToken_ = 1;                               // guarded by observersLock_

  std::thread writer_;  // runs writerLoop() while the store has a file
};
