/*
 * Reads facts about processes from /proc, opening each file relative to one directory descriptor
 * held by the reader. The stat text gives name, times and flags, the owner of that file gives the
 * uid, and statm adds the memory figures. A process may end between any two of these steps, so a
 * failed read yields an absent value or false instead of an exception. Terminating a process uses
 * the same reading to compare identities before it signals.
 */
#include "Platform/Services/Processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Platform/System/KernelStats.h"

namespace Processes {
namespace {

constexpr uint64_t kKernelThreadFlag = 0x00200000;  // PF_KTHREAD

// Reads a small /proc file relative to the /proc descriptor into `buf`. The
// kernel generates a process's stat and statm whole on the first read, so a
// read that leaves room in the buffer has everything: no second read for the
// end. `owner` receives the file's owner, which is the process's.
ssize_t readAt(int dirFd, const char* rel, char* buf, size_t cap, uint32_t* owner = nullptr) {
  int fd = openat(dirFd, rel, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t total = 0;
  while (static_cast<size_t>(total) < cap) {
    ssize_t n = read(fd, buf + total, cap - static_cast<size_t>(total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += n;
    // `total` already includes `n`, so `total - n` is the offset before this read and the right
    // side is what was asked for. With cap 1024 and a first read of 300 bytes, 300 < 1024 ends the
    // loop.
    if (static_cast<size_t>(n) < cap - static_cast<size_t>(total - n)) break;
  }
  // Taken from the open descriptor, so owner and text come from the same process even if the id is
  // reused. UINT32_MAX marks an owner that could not be read.
  if (owner) {
    struct stat st {};
    if (fstat(fd, &st) == 0)
      *owner = st.st_uid;
    else
      *owner = UINT32_MAX;
  }
  close(fd);
  return total;
}

template <typename T>
bool parseNumber(std::string_view s, T& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole field must be consumed: "12x" fails, as does a number too large for T.
  return ec == std::errc() && p == s.data() + s.size();
}

long pageBytes() {
  static const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? size : 4096;
}

}  // namespace

std::optional<Info> parseStat(int32_t pid, std::string_view text) {
  // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so
  // it ends at the last ')'.
  size_t open = text.find('(');
  size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  Info info;
  info.pid = pid;
  // For "7 (a) b) S 1" the first '(' and the last ')' enclose the name "a) b".
  info.comm = std::string(text.substr(open + 1, close - open - 1));
  std::string_view rest = text.substr(close + 1);
  // Fields after the name, counted from 0 = state (field 3 of proc(5)).
  uint64_t flags = 0, utime = 0, stime = 0, start = 0;
  int index = 0;
  size_t i = 0;
  // Only fields 6 (flags), 11 and 12 (user and system time) and 19 (start time) are converted; the
  // others are stepped over to keep the count right.
  while (i < rest.size() && index <= 19) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    size_t j = i;
    while (j < rest.size() && rest[j] != ' ' && rest[j] != '\n') ++j;
    if (j == i) break;
    std::string_view field = rest.substr(i, j - i);
    bool ok = true;
    if (index == 6)
      ok = parseNumber(field, flags);
    else if (index == 11)
      ok = parseNumber(field, utime);
    else if (index == 12)
      ok = parseNumber(field, stime);
    else if (index == 19)
      ok = parseNumber(field, start);
    if (!ok) return std::nullopt;
    ++index;
    i = j;
  }
  // Reading the start time leaves `index` at 20, so a lower value means the text ended too early.
  if (index <= 19) return std::nullopt;
  info.cpuTicks = utime + stime;
  info.startTime = start;
  info.kernelThread = (flags & kKernelThreadFlag) != 0;
  return info;
}

Reader::Reader(const std::string& root) {
  procFd_ = open(KernelStats::under(root, "/proc").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

Reader::~Reader() {
  if (procFd_ >= 0) close(procFd_);
}

std::vector<int32_t> Reader::pids() const {
  std::vector<int32_t> out;
  if (procFd_ < 0) return out;
  // Opening "." gives a descriptor with its own read position: each listing starts at the
  // beginning, and closedir() can close it without touching procFd_.
  int fd = openat(procFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return out;
  }
  while (dirent* e = readdir(d)) {
    int32_t pid = 0;
    std::string_view name(e->d_name);
    // The first-digit test turns away "0" and signed numbers; parseNumber then rejects names that
    // only begin with digits.
    if (!name.empty() && name[0] >= '1' && name[0] <= '9' && parseNumber(name, pid)) out.push_back(pid);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<Info> Reader::read(int32_t pid) const {
  auto info = readStat(pid);
  // The result is ignored on purpose of the fields' defaults: if statm is gone by now, `resident`
  // stays 0 and `footprint` absent, while the stat figures are still returned.
  if (info) readMemory(*info);
  return info;
}

std::optional<Info> Reader::readStat(int32_t pid) const {
  if (procFd_ < 0) return std::nullopt;
  char rel[48];
  char buf[1024];
  snprintf(rel, sizeof rel, "%d/stat", pid);
  uint32_t owner = UINT32_MAX;
  ssize_t n = readAt(procFd_, rel, buf, sizeof buf, &owner);
  if (n <= 0) return std::nullopt;
  auto info = parseStat(pid, std::string_view(buf, static_cast<size_t>(n)));
  if (!info) return std::nullopt;
  if (owner != UINT32_MAX) info->uid = owner;
  return info;
}

bool Reader::readMemory(Info& info) const {
  if (procFd_ < 0) return false;
  char rel[48];
  char buf[256];
  snprintf(rel, sizeof rel, "%d/statm", info.pid);
  // One byte is held back for the terminator that sscanf needs.
  ssize_t n = readAt(procFd_, rel, buf, sizeof buf - 1);
  if (n <= 0) return false;
  buf[n] = 0;
  unsigned long long size = 0, resident = 0, shared = 0;
  if (sscanf(buf, "%llu %llu %llu", &size, &resident, &shared) != 3) return false;
  info.resident = static_cast<int64_t>(resident) * pageBytes();
  // With 500 resident and 200 shared pages of 4096 bytes the footprint is 300 * 4096 = 1228800.
  // The comparison keeps the unsigned subtraction from wrapping when shared is larger. Kernel
  // threads keep an absent footprint.
  if (!info.kernelThread)
    info.footprint = static_cast<int64_t>(resident >= shared ? resident - shared : 0) * pageBytes();
  return true;
}

std::optional<std::string> Reader::executable(int32_t pid) const {
  if (procFd_ < 0) return std::nullopt;
  char rel[48];
  snprintf(rel, sizeof rel, "%d/exe", pid);
  char buf[4096];
  ssize_t n = readlinkat(procFd_, rel, buf, sizeof buf);
  // readlinkat neither terminates the text nor reports a cut, so a completely filled buffer is
  // treated as a truncated path.
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return std::nullopt;
  std::string path(buf, static_cast<size_t>(n));
  // A replaced executable reads "/path (deleted)"; the path is still the best name.
  static constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return path;
}

std::optional<std::string> Reader::argv0(int32_t pid) const {
  if (procFd_ < 0) return std::nullopt;
  char rel[48];
  snprintf(rel, sizeof rel, "%d/cmdline", pid);
  char buf[4096];
  ssize_t n = readAt(procFd_, rel, buf, sizeof buf);
  if (n <= 0) return std::nullopt;
  // Arguments are separated by NUL bytes, so the first one ends argv[0]. The bound matters when
  // the buffer holds no NUL; the name is then cut at 4096 bytes.
  size_t len = strnlen(buf, static_cast<size_t>(n));
  if (len == 0) return std::nullopt;
  return std::string(buf, len);
}

uint64_t clockTicksPerSecond() {
  static const long hz = sysconf(_SC_CLK_TCK);
  return hz > 0 ? static_cast<uint64_t>(hz) : 100;
}

uint32_t realUid() { return getuid(); }
int32_t ownPid() { return getpid(); }

bool terminate(int32_t pid, uint64_t startTime, uint32_t uid) {
  if (pid <= 0) return false;
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return false;
  // The pidfd pins the process that has this id now; check that it is the sampled one.
  Reader reader;
  auto now = reader.read(pid);
  // An owner that could not be read counts as a mismatch, so no signal is sent.
  bool same = now && now->startTime == startTime && now->uid && *now->uid == uid;
  // Signalling through the pidfd, not the number, means that a process ending after the check
  // makes the call fail instead of hitting the id's next holder.
  bool sent = same && syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) == 0;
  close(pidfd);
  return sent;
}

}  // namespace Processes
