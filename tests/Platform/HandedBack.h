// Checks that memory kept per thread is handed back to the system. They run
// in a fresh process, where no earlier test left such memory behind.
#pragma once

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace testenv {

// Whether the page holding `p` is mapped: msync() refuses a page handed back.
inline bool pageMapped(const void* p) {
  const uintptr_t size = uintptr_t(::sysconf(_SC_PAGESIZE));
  return ::msync(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~(size - 1)), size, MS_ASYNC) == 0;
}

// What `body` checks, says what failed; the test fails when any check does.
using Check = std::function<void(bool, const char*)>;

// Runs `body` in a fresh process (a death test, which may start threads).
inline void inFreshProcess(const std::function<void(const Check&)>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [&] {
    bool ok = true;
    body([&](bool v, const char* what) {
      if (!v) std::fprintf(stderr, "failed: %s\n", what), ok = false;
    });
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

}  // namespace testenv
