#include "Platform/System/Memory.h"

#include <malloc.h>

#include <mutex>

namespace Memory {

namespace {

std::mutex holdLock;
int holds = 0;  // guarded by holdLock

// glibc's own first thresholds.
constexpr int kTrimDefault = 128 * 1024, kMapDefault = 128 * 1024;
// While held: a heap's top is kept up to a thread heap's whole size, and
// blocks up to glibc's largest dynamic threshold come from the heaps.
constexpr int kTrimHeld = 64 << 20, kMapHeld = 32 << 20;

}  // namespace

void relievePressure() { ::malloc_trim(0); }

Hold::Hold() {
  std::lock_guard hold(holdLock);
  if (holds++ == 0) {
    ::mallopt(M_TRIM_THRESHOLD, kTrimHeld);
    ::mallopt(M_MMAP_THRESHOLD, kMapHeld);
  }
}

Hold::~Hold() {
  std::lock_guard hold(holdLock);
  if (--holds == 0) {
    ::mallopt(M_TRIM_THRESHOLD, kTrimDefault);
    ::mallopt(M_MMAP_THRESHOLD, kMapDefault);
    relievePressure();
  }
}

}  // namespace Memory
