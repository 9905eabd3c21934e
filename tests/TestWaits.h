// Test helpers that wait for an event instead of a span of time: a poll for
// a condition, bounded only where a hang would be, and a wait for the file
// system clock to move on.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/TestEnv.h"

namespace testenv {

// Checks `done` every few milliseconds until it holds; false only once
// `limit` passed, a bound that only a hang reaches on a loaded machine.
inline bool pollUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(120'000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Waits until the file system clock has moved past the change time of
// `file` plus `seconds`, so what is written from now on gets a later time:
// that clock goes by ticks of some milliseconds. Proved on a scratch file of
// its own.
inline bool waitPastChangeTimeOf(const std::string& file, double seconds = 0) {
  struct stat of {};
  if (::stat(file.c_str(), &of) != 0) return false;
  const long double from = of.st_ctim.tv_sec + of.st_ctim.tv_nsec / 1e9L + seconds;
  TempDir scratch;
  const std::string probe = scratch / "tick";
  return pollUntil([&] {
    writeFile(probe, "");
    struct stat now {};
    return ::stat(probe.c_str(), &now) == 0 && now.st_ctim.tv_sec + now.st_ctim.tv_nsec / 1e9L > from;
  });
}

}  // namespace testenv
