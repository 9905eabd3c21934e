// Bulk directory listing: the stand-in for the platform's bulk attribute read.
//
// Names come from getdents64 into one large buffer per thread (reused for
// every directory that thread lists); attributes come from statx relative to
// the directory's descriptor, never following a link, and only for the
// entries and fields the caller asks for. Names are raw bytes.
// Stateless apart from the per-thread buffer; callable from any thread.
//
// Caveats: Linux has no BSD file flags (no hidden flag) and no creation time
// on some file systems (then 0). A directory counts as a mount point when it
// is the root of a mount, an automount trigger, or on another device than the
// directory being listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace BulkDir {

enum Type : uint8_t { kOther = 0, kRegular = 1, kDirectory = 2, kSymlink = 5 };

// What the caller needs beyond names and types. Each bit costs one statx call
// for the entries it concerns; with no bits set no statx is made at all
// (except for entries whose type the directory does not record).
enum Need : unsigned {
  kFileSizes = 1,      // size, allocated, links and identity of regular files
  kMountFlag = 2,      // mountPoint of directories
  kAllAttributes = 4,  // every field of every entry (times, identity, sizes)
  kChangeTime = 8,     // with kFileSizes: the change time of regular files too
  kFolderSizes = 16,   // allocated of directories (their own blocks, as du counts them)
};

struct Entry {
  std::string_view name;  // raw bytes; valid only during the callback
  Type type = kOther;
  bool mountPoint = false;  // directories only; set with kMountFlag or kAllAttributes
  bool attributed = false;  // statx succeeded for this entry
  int64_t size = 0;         // logical length of anything but a directory
  int64_t allocated = 0;    // bytes on disk (blocks * 512); of a directory only with kFolderSizes
  uint32_t links = 1;       // names of the file (hard links), when known
  uint64_t inode = 0;
  uint64_t device = 0;
  double created = 0;  // seconds since 1970 with the nanosecond fraction; 0 when unknown
  double modified = 0;
  double changed = 0;
};

// A callable reference that does not own or copy its target.
class EntrySink {
 public:
  template <class F>
  EntrySink(F& f)  // NOLINT: implicit on purpose
      : obj_(&f), call_([](void* o, const Entry& e) { (*static_cast<F*>(o))(e); }) {}
  void operator()(const Entry& e) const { call_(obj_, e); }

 private:
  void* obj_;
  void (*call_)(void*, const Entry&);
};

// Opens `name` (relative to the descriptor `at`, or the working folder when
// `at` is -1) as a directory, read-only and close-on-exec. Links inside the
// path are followed unless `noFollow`, which refuses a link as the last part.
// Returns -1 when it cannot be opened or is no directory.
int open(const char* name, int at = -1, bool noFollow = false);
void close(int fd);

// Moves the open directory `fd` back to its first entry, so it can be listed
// again (a listing leaves it at its end).
void rewind(int fd);

// The bytes on disk of an open directory's own blocks (as du counts a
// folder itself); nothing when it cannot be examined.
std::optional<int64_t> allocated(int fd);

// Device number of an open directory; 0 when unknown.
uint64_t device(int fd);

// Calls `sink` for every entry of the open directory `fd` ("." and ".."
// excluded) in the order the file system returns them. `dirDevice` (from
// device(fd)) lets a mount point on another device be told apart; 0 skips
// that test. Returns false when reading the directory failed part-way; the
// entries read before the failure were delivered. Stops after `most`
// entries, reading no further.
bool list(int fd, unsigned need, uint64_t dirDevice, EntrySink sink, size_t most = SIZE_MAX);

// Calls `sink` for every entry of the open directory `fd` ("." and ".."
// excluded) with its name and type only; an entry whose type the directory
// does not record gets one statx for it. Returns false when reading the
// directory failed part-way. `name` is followed by a NUL in memory. Stops
// after `most` entries, reading no further.
bool names(int fd, EntrySink sink, size_t most = SIZE_MAX);

// Fills the attributes of `e` (its `name`, followed by a NUL in memory, and
// its `type` already set) from one statx relative to the open directory `fd`,
// as `need` asks for that type; no call when it asks for nothing. Returns
// false when the entry could not be examined (gone meanwhile): `e` is then
// left as it was.
bool stat(int fd, Entry& e, unsigned need, uint64_t dirDevice);

// Every attribute of the single item at `path` (name left empty); the last
// part is followed only when `follow`. Nothing when it cannot be examined.
std::optional<Entry> attributes(const char* path, bool follow = false);

}  // namespace BulkDir
