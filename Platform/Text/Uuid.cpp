#include "Platform/Text/Uuid.h"

#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>

namespace {

// Kernel random bytes drawn a page at a time: one system call for many ids.
// A forked child starts with an empty pool, so parent and child never hand
// out the same bytes.
struct Pool {
  std::array<uint8_t, 4096> bytes;
  size_t left = 0;
};
thread_local Pool pool;
const int forkHook = pthread_atfork(nullptr, nullptr, [] { pool.left = 0; });

void fill(uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(out + got, n - got, 0);
    if (r > 0) {
      got += size_t(r);
    } else if (r < 0 && errno != EINTR) {
      // No kernel source (very old kernel or seccomp): fall back to the library's.
      std::random_device rd;
      for (; got < n; ++got) out[got] = static_cast<uint8_t>(rd());
    }
  }
}

}  // namespace

Uuid Uuid::random() {
  (void)forkHook;
  Uuid u;
  if (pool.left < u.bytes.size()) {
    fill(pool.bytes.data(), pool.bytes.size());
    pool.left = pool.bytes.size();
  }
  // Bytes handed out are wiped: nothing of an id stays behind in the pool.
  uint8_t* from = pool.bytes.data() + pool.bytes.size() - pool.left;
  std::copy_n(from, u.bytes.size(), u.bytes.begin());
  std::fill_n(from, u.bytes.size(), 0);
  pool.left -= u.bytes.size();
  u.bytes[6] = (u.bytes[6] & 0x0f) | 0x40;
  u.bytes[8] = (u.bytes[8] & 0x3f) | 0x80;
  return u;
}

std::optional<Uuid> Uuid::parse(std::string_view t) {
  if (t.size() != 36) return std::nullopt;
  Uuid u;
  size_t bi = 0;
  for (size_t i = 0; i < t.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    auto nib = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = nib(t[i]), lo = nib(t[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    u.bytes[bi++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return u;
}

std::string Uuid::string() const {
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  s.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[bytes[i] >> 4];
    s += hex[bytes[i] & 15];
  }
  return s;
}
