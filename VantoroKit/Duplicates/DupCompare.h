// Telling files of one length apart for the duplicate finder: a cheap key of
// a few small blocks of each file, then the files that share it read side by
// side, each once, compared byte for byte; and the digest of a file's
// contents, for the sets whose digests the hash cache keeps.
//
// Stateless: every function may run on any thread, several at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace DupCompare {

// Readers at once, for one comparison and for the search: copying from the
// page cache and comparing are bound by the memory's speed, which more
// readers share without going faster (each costs more processor time), as
// they share a disk's sequential reads.
inline constexpr size_t kReaders = 3;

// The readers for files below `folder`: one where they lie on a spinning
// disk, whose head would seek between files read at once; else kReaders.
size_t readersFor(const std::string& folder);

// Length of each sample block that sampleKey reads.
inline constexpr int64_t kSampleBlock = 4096;

// Files up to this length are sampled by their first block only.
inline constexpr int64_t kShortFile = 131'072;

// The blocks a sample key is made of: the first 4 KiB, or the middle and last
// 4 KiB blocks (of a file of at most kShortFile bytes, none: the key is 0).
enum class Blocks { first, middleAndLast };

// A key of those blocks of the file: files with different keys differ;
// equal keys prove nothing. Nothing when the file cannot be read or its
// length is not `length`. With `notCached`, the blocks are read only from the
// page cache (many readers at once cost a spinning disk nothing there): when
// one would come from the disk, nothing and *notCached set true.
std::optional<uint64_t> sampleKey(const std::string& path, int64_t length, Blocks blocks, bool* notCached = nullptr);

// One set of byte-identical files.
struct Set {
  std::vector<size_t> members;  // indices into the paths given, in order
  // Every file of the set was in the page cache, but for a few pages, when
  // the comparison opened it; told only for files longer than kShortFile.
  bool cached = false;
};

// The sets of two or more byte-identical files among `paths`, whose length
// should be `length`. Each file is read once, in step with the others; a file
// stops being read once it matches no other, and holes are compared without
// being read. Files that cannot be read, or whose length is not `length`
// before or after the read, drop out. `finished` is called once for each path
// when it is done with, from the calling thread or from workers: it must be
// safe to call from several threads at once. Sets come in no particular
// order. With `head`, the first `head` bytes are read alone first: for files
// not sampled, most of which differ there, nothing more of them is read.
// At most `threads` read at once. With `notCached`, every byte is read from
// the page cache alone: when some would come from the disk, no sets, no path
// told finished, and *notCached set true (the caller compares them again).
std::vector<Set> compare(const std::vector<std::string>& paths, int64_t length, const std::function<void()>& finished,
                         int64_t head = 0, size_t threads = kReaders, bool* notCached = nullptr);

// The lowercase hexadecimal SHA-256 of the file's contents, as FS::hash gives
// it, its holes counted as zeros without being read, and without leaving the
// file in the page cache. Nothing when it cannot be read or its length is not
// `length`, before or after the read.
std::optional<std::string> digest(const std::string& path, int64_t length);

// Frees the chunk buffers kept between comparisons (those of comparisons
// running meanwhile stay theirs); a search calls it when it is done.
void releaseBuffers();

}  // namespace DupCompare
