// Fast directory listing: every entry of a directory with the attributes the
// walks need, read in bulk (Platform/Files/BulkDir.h), and the newest modification
// time inside a tree built on it and on Parallel::drain.
//
// Stateless; callable from any thread. Names are raw bytes: repair them with
// Utf8::repaired only to show them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// One entry of a listed directory. A field whose attribute could not be read is 0, false or empty.
struct DirEntry {
  std::string name;         // raw bytes as the file system stores them
  uint32_t type = 0;        // 1 regular file, 2 directory, 5 symbolic link, 0 anything else
  uint32_t flags = 0;       // BSD file flags; Linux has none, always 0 (0x8000 would be "hidden")
  bool mountPoint = false;  // a directory with a file system mounted on it, or an automount trigger
  int64_t size = 0;         // logical length of a regular file (0 for directories)
  int64_t allocated = 0;    // bytes allocated on disk for a regular file (0 for directories)
  uint64_t fileID = 0;      // inode number within its volume
  uint64_t device = 0;      // device number of the volume holding the entry
  double created = 0;       // birth time, seconds since 1970 with the fraction; 0 when unknown
  double modified = 0;      // content modification time
  double changed = 0;       // attribute change time
};

namespace FastDir {

inline constexpr uint32_t kFile = 1;
inline constexpr uint32_t kDirectory = 2;
inline constexpr uint32_t kSymlink = 5;

// Calls `body` once for every entry of the directory at `path` ("." and ".."
// never) in the order the file system returns them. Links inside `path` are
// followed. Returns false only when `path` cannot be opened as a directory
// (a read failing part-way still returns true, with the entries read so far).
// `body` must not hold on to the entry past the call.
bool list(const std::string& path, const std::function<void(const DirEntry&)>& body);

// The newest modification time (seconds since 1970) of `path` or anything
// below it, not crossing mounts. Nothing when `path` cannot be examined (it is
// not followed when a link) or when more than `cap` entries would have to be
// looked at. `skip(dirPath, entry)` returning true drops an entry entirely:
// not counted, not compared, not descended.
std::optional<double> newestModified(const std::string& path, int64_t cap,
                                     const std::function<bool(const std::string&, const DirEntry&)>& skip = {});

}  // namespace FastDir
