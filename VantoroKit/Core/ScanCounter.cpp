#include "VantoroKit/Core/ScanCounter.h"

#include "VantoroKit/Core/Checked.h"

namespace {
thread_local ScanCounter* tCurrent = nullptr;
}  // namespace

void ScanCounter::reset() {
  std::lock_guard g(lock_);
  s_ = Snapshot{};
}

void ScanCounter::begin(std::string phase, int64_t steps, int64_t expectedBytes) {
  std::lock_guard g(lock_);
  s_.phase = std::move(phase);
  s_.steps = steps;
  s_.expectedBytes = expectedBytes;
  s_.done = 0;
}

void ScanCounter::add(int64_t files, int64_t bytes) {
  std::lock_guard g(lock_);
  s_.files = checkedAdd(s_.files, files);
  s_.bytes = checkedAdd(s_.bytes, bytes);
}

void ScanCounter::step() {
  std::lock_guard g(lock_);
  s_.done = checkedAdd(s_.done, 1);
}

ScanCounter::Snapshot ScanCounter::snapshot() const {
  std::lock_guard g(lock_);
  return s_;
}

ScanCounter* ScanCounter::current() { return tCurrent; }

ScanCounter::Binding::Binding(ScanCounter* counter) : previous_(tCurrent) { tCurrent = counter; }
ScanCounter::Binding::~Binding() { tCurrent = previous_; }
