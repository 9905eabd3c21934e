#include "Platform/Images/Blocks.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include <sys/mman.h>

char* mapHugePages(size_t bytes, bool huge) noexcept {
  constexpr size_t kHuge = Blocks::kHugePage;
  const size_t size = wholeHugePages(bytes);
  if (size == 0 || size < bytes) return nullptr;
  // A mapping is only on a page's bounds: one huge page more, and what lies
  // outside the bounds handed back.
  void* m = ::mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  char* const mapped = static_cast<char*>(m);
  const size_t lead = (kHuge - reinterpret_cast<uintptr_t>(mapped) % kHuge) % kHuge;
  char* const at = mapped + lead;
  if (lead > 0) ::munmap(mapped, lead);
  ::munmap(at + size, kHuge - lead);
  if (huge) ::madvise(at, size, MADV_HUGEPAGE);  // a hint: ordinary pages without it
  return at;
}

void unmapHugePages(char* at, size_t bytes) noexcept {
  if (at) ::munmap(at, wholeHugePages(bytes));
}

Blocks::Blocks(size_t blockSize, size_t least, size_t hugeChunks)
    : size_(blockSize), least_(least), perChunk_(kHugePage / blockSize), huge_(hugeChunks) {
  kept_.reserve(perChunk_ * kMaxChunks);
  chunks_.reserve(kMaxChunks);
}

void* Blocks::take() noexcept {
  std::lock_guard hold(lock_);
  lettingGo_ = false;  // another scan has begun; its end lets them go
  if (kept_.empty() && chunks_.size() < kMaxChunks) {
    if (char* chunk = mapHugePages(kHugePage, chunks_.size() < huge_)) {
      chunks_.push_back({chunk, 0});  // its room was reserved
      for (size_t i = perChunk_; i-- > 0;) kept_.push_back(chunk + i * size_);
    }
  }
  if (kept_.empty()) return ::operator new(size_, std::nothrow);
  void* block = kept_.back();
  kept_.pop_back();
  ++chunks_[chunkOf(block)].out;
  return block;
}

void Blocks::give(void* block) noexcept {
  std::lock_guard hold(lock_);
  const size_t c = chunkOf(block);
  if (c == chunks_.size()) return ::operator delete(block);
  kept_.push_back(block);  // its room was reserved: this never allocates
  if (--chunks_[c].out == 0 && lettingGo_) unmap(c);
}

// Chunks go one by one: a thread that keeps its blocks past a scan keeps only their chunks.
void Blocks::letGo() noexcept {
  std::lock_guard hold(lock_);
  for (size_t c = chunks_.size(); c-- > 0;)
    if (chunks_[c].out == 0) unmap(c);
  lettingGo_ = !chunks_.empty();
}

size_t Blocks::chunkOf(const void* block) const {
  size_t c = 0;
  while (c < chunks_.size() && !(block >= chunks_[c].at && block < chunks_[c].at + kHugePage)) ++c;
  return c;
}

void Blocks::unmap(size_t c) {
  char* const at = chunks_[c].at;
  std::erase_if(kept_, [&](void* b) { return b >= at && b < at + kHugePage; });  // its room stays reserved
  unmapHugePages(at, kHugePage);
  chunks_.erase(chunks_.begin() + ptrdiff_t(c));
}

Blocks& Blocks::thread() {
  // Pictures up to four times as long as wide have planes of blocks.
  static Blocks* const b = new Blocks(kThreadBlock, kThreadBlock / 4, kMaxChunks);
  return *b;
}
