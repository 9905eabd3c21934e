#include "Platform/Services/LocalService.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77  // Linux 6.5; older headers lack the name
#endif

namespace LocalService {
namespace {

void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Reads a 32-bit little-endian value at `p` when four bytes remain before `limit`.
bool getU32(const char*& p, const char* limit, uint32_t& v) {
  if (limit - p < 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  p += 4;
  return true;
}

// Reads exactly `n` bytes; with `deadline`, fails once it passes before they all came.
bool readAll(int fd, char* buf, size_t n,
             std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
  while (n > 0) {
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
    }
    ssize_t r = ::read(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The folder of a socket path must be a real folder owned by root that no
// one else may write: otherwise another account could put its own socket there.
bool trustedFolder(const std::string& socketPath) {
  auto slash = socketPath.rfind('/');
  if (socketPath.empty() || socketPath[0] != '/' || slash == std::string::npos) return false;
  std::string folder = slash == 0 ? "/" : socketPath.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  ::close(fd);
  return ok;
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

// ---- frames

std::string encodeRequest(const Request& request) {
  std::string out;
  putU32(out, request.id);
  putU32(out, static_cast<uint32_t>(request.parts.size()));
  for (const auto& part : request.parts) {
    putU32(out, static_cast<uint32_t>(part.size()));
    out += part;
  }
  return out;
}

std::optional<Request> decodeRequest(std::string_view body) {
  const char* p = body.data();
  const char* limit = p + body.size();
  Request r;
  uint32_t count = 0;
  if (!getU32(p, limit, r.id) || !getU32(p, limit, count)) return std::nullopt;
  // Each part takes at least its 4-byte length: a count beyond that is corrupt.
  if (count == 0 || count > static_cast<size_t>(limit - p) / 4) return std::nullopt;
  r.parts.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t len = 0;
    if (!getU32(p, limit, len) || len > static_cast<size_t>(limit - p)) return std::nullopt;
    r.parts.emplace_back(p, len);
    p += len;
  }
  if (p != limit) return std::nullopt;  // trailing garbage
  return r;
}

std::string encodeReply(const Reply& reply) {
  std::string out;
  putU32(out, reply.id);
  out += reply.text;
  return out;
}

std::optional<Reply> decodeReply(std::string_view body) {
  const char* p = body.data();
  const char* limit = p + body.size();
  Reply r;
  if (!getU32(p, limit, r.id)) return std::nullopt;
  r.text.assign(p, static_cast<size_t>(limit - p));
  return r;
}

std::optional<std::string> readFrame(int fd, uint32_t maxBody, std::optional<std::chrono::milliseconds> whole) {
  char head[4];
  if (!readAll(fd, head, 1)) return std::nullopt;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (whole) deadline = std::chrono::steady_clock::now() + *whole;
  if (!readAll(fd, head + 1, 3, deadline)) return std::nullopt;
  const char* p = head;
  uint32_t len = 0;
  getU32(p, head + 4, len);
  if (len > maxBody) return std::nullopt;
  // The buffer grows as the bytes arrive: a length alone holds no memory.
  std::string body;
  while (body.size() < len) {
    size_t have = body.size();
    body.resize(std::min<size_t>(len, std::max<size_t>(2 * have, 64 << 10)));
    if (!readAll(fd, body.data() + have, body.size() - have, deadline)) return std::nullopt;
  }
  return body;
}

bool writeFrame(int fd, std::string_view body) {
  if (body.size() > UINT32_MAX) return false;
  std::string frame;
  frame.reserve(body.size() + 4);
  putU32(frame, static_cast<uint32_t>(body.size()));
  frame.append(body);
  const char* p = frame.data();
  size_t n = frame.size();
  while (n > 0) {
    // MSG_NOSIGNAL: a peer that went away is an error value, not SIGPIPE.
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// ---- peers

Peer::Peer(Peer&& o) noexcept : pid(o.pid), uid(o.uid), gid(o.gid), pidfd(o.pidfd) { o.pidfd = -1; }
Peer& Peer::operator=(Peer&& o) noexcept {
  if (this != &o) {
    if (pidfd >= 0) ::close(pidfd);
    pid = o.pid;
    uid = o.uid;
    gid = o.gid;
    pidfd = o.pidfd;
    o.pidfd = -1;
  }
  return *this;
}
Peer::~Peer() {
  if (pidfd >= 0) ::close(pidfd);
}

std::optional<Peer> peerOf(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
  Peer peer;
  peer.pid = cred.pid;
  peer.uid = cred.uid;
  peer.gid = cred.gid;
  int pidfd = -1;
  socklen_t plen = sizeof pidfd;
  // An older kernel answers ENOPROTOOPT; the pid alone is then all we have.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &plen) == 0 && plen == sizeof pidfd && pidfd >= 0) {
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    peer.pidfd = pidfd;
  }
  return peer;
}

std::optional<Executable> executableOf(const Peer& peer) {
  if (peer.pid <= 0) return std::nullopt;
  std::string link = "/proc/" + std::to_string(peer.pid) + "/exe";
  char buf[4096];
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
  Executable exe;
  exe.path.assign(buf, static_cast<size_t>(n));
  struct stat st {};
  // stat() of the magic link reaches the very file the process runs, even
  // when a file of the same name has replaced it since.
  if (::stat(link.c_str(), &st) != 0) return std::nullopt;
  exe.device = st.st_dev;
  exe.inode = st.st_ino;
  // The pid might have been reused by another process while we looked; a
  // pidfd pins the process that connected, so it must still be alive.
  if (peer.pidfd >= 0 && ::syscall(SYS_pidfd_send_signal, peer.pidfd, 0, nullptr, 0) != 0) return std::nullopt;
  return exe;
}

// ---- listener

std::unique_ptr<Listener> Listener::bind(const std::string& path) {
  if (!trustedFolder(path)) return nullptr;
  sockaddr_un addr{};
  if (!fillAddress(path, addr)) return nullptr;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return nullptr;  // never remove anything but a stale socket
    ::unlink(path.c_str());
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0666) != 0 ||
      ::listen(fd, 64) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<Listener>(new Listener(fd));
}

std::unique_ptr<Listener> Listener::adopt(int fd) {
  if (fd < 0) return nullptr;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<Listener>(new Listener(fd));
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

int Listener::accept() {
  for (;;) {
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) return c;
    // A client that gave up before we accepted it, or a signal: keep serving.
    if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
    // Out of descriptors or memory: back off instead of spinning.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    return -1;
  }
}

// ---- client connection

struct Connection::State {
  std::mutex mutex;
  int fd = -1;                               // guarded by mutex (closed by the reader)
  bool valid = false;                        // guarded by mutex
  uint32_t nextId = 1;                       // guarded by mutex
  std::map<uint32_t, ReplyHandler> pending;  // guarded by mutex
  std::function<void()> onInvalidated;       // run once, then cleared
  std::mutex writeMutex;                     // one frame at a time on the socket
};

Connection::Connection() : state_(std::make_shared<State>()) {}

Connection::~Connection() { invalidate(); }

std::shared_ptr<Connection> Connection::open(const std::string& path, std::function<void()> onInvalidated) {
  std::shared_ptr<Connection> c(new Connection());
  c->state_->onInvalidated = std::move(onInvalidated);
  int fd = -1;
  sockaddr_un addr{};
  bool ok = trustedFolder(path) && fillAddress(path, addr);
  if (ok) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok = fd >= 0;
  }
  if (ok) {
    int r;
    do r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    while (r != 0 && errno == EINTR);
    ok = r == 0;
  }
  if (ok) {
    // The daemon runs as root; a socket served by anyone else is not it.
    auto peer = peerOf(fd);
    ok = peer && peer->uid == 0;
  }
  if (!ok) {
    if (fd >= 0) ::close(fd);
    auto handler = std::move(c->state_->onInvalidated);
    c->state_->onInvalidated = nullptr;
    if (handler) handler();
    return c;
  }
  c->state_->fd = fd;
  c->state_->valid = true;
  std::shared_ptr<State> state = c->state_;
  std::thread([state] {
    for (;;) {
      auto body = readFrame(state->fd, kMaxReplyBody);
      if (!body) break;
      auto reply = decodeReply(*body);
      if (!reply) break;  // a daemon that speaks garbage is not trusted further
      ReplyHandler handler;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        auto it = state->pending.find(reply->id);
        if (it != state->pending.end()) {
          handler = std::move(it->second);
          state->pending.erase(it);
        }
      }
      if (handler) handler(std::move(reply->text));
    }
    std::map<uint32_t, ReplyHandler> orphans;
    {
      std::lock_guard<std::mutex> wlock(state->writeMutex);
      std::lock_guard<std::mutex> lock(state->mutex);
      state->valid = false;
      orphans.swap(state->pending);
      ::close(state->fd);
      state->fd = -1;
    }
    for (auto& [id, handler] : orphans) handler(std::nullopt);
    auto handler = std::move(state->onInvalidated);
    state->onInvalidated = nullptr;
    if (handler) handler();
  }).detach();
  return c;
}

void Connection::send(std::vector<std::string> parts, ReplyHandler reply) {
  uint32_t id = 0;
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->valid) {
      id = state_->nextId++;
      state_->pending[id] = std::move(reply);
      fd = state_->fd;
    }
  }
  if (fd < 0) {
    reply(std::nullopt);
    return;
  }
  std::string body = encodeRequest(Request{id, std::move(parts)});
  // The reader closes the socket only while holding writeMutex, so the
  // descriptor stays open while we write; the state lock is not held during
  // the write, so replies keep flowing even when the socket's buffer is full.
  std::lock_guard<std::mutex> wlock(state_->writeMutex);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    fd = state_->fd;
  }
  // The reader may have closed the socket meanwhile; it then answered this call.
  if (fd < 0) return;
  if (!writeFrame(fd, body)) ::shutdown(fd, SHUT_RDWR);
}

void Connection::invalidate() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->fd >= 0) ::shutdown(state_->fd, SHUT_RDWR);
}

bool Connection::valid() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->valid;
}

}  // namespace LocalService
