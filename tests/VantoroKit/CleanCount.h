// Counts the "vantoroDidClean" posts made while it lives.
#pragma once

#include <atomic>

#include "Platform/Services/NotificationCenter.h"

namespace testenv {

class CleanCount {
 public:
  CleanCount() : token_(NotificationCenter::observe(kVantoroDidClean, [this] { ++count; })) {}
  ~CleanCount() { NotificationCenter::remove(token_); }
  CleanCount(const CleanCount&) = delete;
  CleanCount& operator=(const CleanCount&) = delete;
  std::atomic<int> count{0};

 private:
  NotificationCenter::Token token_;
};

}  // namespace testenv
