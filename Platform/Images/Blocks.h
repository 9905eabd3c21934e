// Memory in blocks of one size, carved from chunks of one huge page (2 MB)
// each and kept for reuse: for what a scan takes again and again (prints) or
// keeps on each of its threads (working planes, decoding tables). A fresh
// 4 kB page costs a fault (13 us on a virtual machine), those memories touch
// several hundred of them, and a huge page comes in one; where the system
// gives none, a chunk is ordinary pages. Every function may be called from
// any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

class Blocks {
 public:
  static constexpr size_t kHugePage = size_t(2) << 20;
  // Chunks a kind holds at most; blocks past them are ordinary allocations.
  static constexpr size_t kMaxChunks = 8;
  // The size of blocks() for what a thread keeps.
  static constexpr size_t kThreadBlock = size_t(96) * 96 * sizeof(float);

  // Blocks of `blockSize` for requests above `least`; only the first
  // `hugeChunks` chunks ask for a huge page (a scan holding a few blocks
  // more takes them in ordinary pages, not 2 MB more).
  Blocks(size_t blockSize, size_t least, size_t hugeChunks);
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;

  // Whether a request of `bytes` is served by a block.
  bool serves(size_t bytes) const { return bytes > least_ && bytes <= size_; }
  // A block, its values unset; nullptr when no memory can be had.
  void* take() noexcept;
  // REQUIRES: `block` came from take() and is not used afterwards.
  void give(void* block) noexcept;
  // Hands back every chunk none of whose blocks is out (a scan's end); the
  // others go as the last of their blocks comes back, until a block is
  // taken again.
  void letGo() noexcept;

  // Blocks of kThreadBlock bytes, for what each thread keeps from one
  // picture to the next (never destroyed: a thread may end as the program does).
  static Blocks& thread();

 private:
  struct Chunk {
    char* at = nullptr;  // perChunk_ blocks, on a huge page's bounds
    size_t out = 0;      // blocks of it handed out
  };
  size_t chunkOf(const void* block) const;  // chunks_.size() when of none; REQUIRES: lock_ held
  void unmap(size_t c);                     // REQUIRES: lock_ held, chunks_[c].out == 0

  const size_t size_, least_, perChunk_, huge_;
  std::mutex lock_;
  std::vector<void*> kept_;    // guarded by lock_: free blocks of the chunks
  std::vector<Chunk> chunks_;  // guarded by lock_
  bool lettingGo_ = false;     // guarded by lock_: chunks go when their last block comes back
};

// `bytes` rounded up to whole huge pages (what mapHugePages maps for them).
constexpr size_t wholeHugePages(size_t bytes) {
  return (bytes + Blocks::kHugePage - 1) / Blocks::kHugePage * Blocks::kHugePage;
}

// `bytes` rounded up to whole huge pages, on a huge page's bounds, asked
// for in huge pages when `huge` (ordinary ones where the system gives
// none); nullptr when none can be had. Handed back by unmapHugePages with
// the same `bytes`.
char* mapHugePages(size_t bytes, bool huge) noexcept;
void unmapHugePages(char* at, size_t bytes) noexcept;
