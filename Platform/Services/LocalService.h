// A local service: the stand-in for an XPC Mach service and its connections.
//
// The daemon listens on a Unix domain socket in a root-owned folder; each
// message is one frame: a 4-byte little-endian body length, then the body.
// A request body is a 4-byte call id, then a 4-byte count of parts, then
// each part as a 4-byte length and its bytes; the first part names the call
// ("version" or "run"). A reply body is the call id and the reply text.
//
// Differences from the facility it replaces: there are no code signatures.
// The listener learns the peer's uid, gid and pid from the kernel
// (SO_PEERCRED, and SO_PEERPIDFD where the kernel has it) and the daemon
// checks the peer's executable file instead of a signing requirement. The
// client authenticates the daemon by the socket folder's owner and mode and
// by the peer's uid (0), never by a signature.
//
// Connection is thread-safe: send() may be called from any thread; replies
// and the invalidation handler run on the connection's reader thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LocalService {

// Largest request body a daemon reads; a bigger frame ends the connection.
inline constexpr uint32_t kMaxRequestBody = 64u << 20;
// Largest reply body a client reads ("large" lists a whole volume).
inline constexpr uint32_t kMaxReplyBody = 1u << 30;

struct Request {
  uint32_t id = 0;
  std::vector<std::string> parts;  // parts[0] is the call name
};

struct Reply {
  uint32_t id = 0;
  std::string text;
};

// Frame bodies. Decoding reads only inside `body`; any short, overlong or
// trailing field gives std::nullopt.
std::string encodeRequest(const Request& request);
std::optional<Request> decodeRequest(std::string_view body);
std::string encodeReply(const Reply& reply);
std::optional<Reply> decodeReply(std::string_view body);

// Blocking frame I/O on a stream socket. readFrame gives std::nullopt on end
// of stream, an error, a length above `maxBody`, or, with `whole`, a frame
// that has not come whole that long after its first byte.
std::optional<std::string> readFrame(int fd, uint32_t maxBody,
                                     std::optional<std::chrono::milliseconds> whole = std::nullopt);
bool writeFrame(int fd, std::string_view body);

// What the kernel says about the process at the other end of a socket.
struct Peer {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  int pidfd = -1;  // owned; -1 when the kernel gives none (before Linux 6.5)
  Peer() = default;
  Peer(Peer&&) noexcept;
  Peer& operator=(Peer&&) noexcept;
  ~Peer();
};
std::optional<Peer> peerOf(int fd);

// The executable file of the peer process, as the kernel names it
// (/proc/PID/exe), with the device and inode of the file it runs.
// std::nullopt when the process is gone, its executable was deleted, or the
// pid may have been reused meanwhile (checked through the pidfd when there is one).
struct Executable {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};
std::optional<Executable> executableOf(const Peer& peer);

// The daemon's end: a listening socket.
class Listener {
 public:
  // Binds `path`, whose folder must exist, be owned by root and writable by
  // no one else; a stale socket there is replaced. The socket is made
  // connectable by every user: callers are judged per connection.
  static std::unique_ptr<Listener> bind(const std::string& path);
  // Takes over a listening socket handed over by the service manager.
  static std::unique_ptr<Listener> adopt(int fd);
  ~Listener();

  // Waits for the next connection; returns its descriptor (close-on-exec),
  // or -1 when the listener failed for good.
  int accept();
  int fd() const { return fd_; }

 private:
  explicit Listener(int fd) : fd_(fd) {}
  int fd_;
};

// The application's end: one connection to the daemon.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using ReplyHandler = std::function<void(std::optional<std::string>)>;

  // Connects to `path` after checking that its folder is owned by root and
  // writable by no one else, and that the peer runs as uid 0. There is no
  // fallback: when any check fails the connection is already invalid, and
  // every send answers std::nullopt. `onInvalidated` runs once, on the
  // reader thread (or at once on a failed connect), when the connection ends.
  static std::shared_ptr<Connection> open(const std::string& path, std::function<void()> onInvalidated);
  ~Connection();

  // Sends one call; `reply` runs exactly once, with the reply text or with
  // std::nullopt when the connection ends first.
  void send(std::vector<std::string> parts, ReplyHandler reply);

  // Ends the connection: pending calls answer std::nullopt.
  void invalidate();

  bool valid() const;

 private:
  struct State;
  Connection();
  void readLoop();
  std::shared_ptr<State> state_;
};

}  // namespace LocalService
