// The helper daemon's checks and dispatch. The rules it keeps:
//
//  1. The daemon MUST run as root, and MUST NOT start when its own
//     executable is not owned by root or is writable by group or others.
//  2. A caller's identity MUST come from the kernel (SO_PEERCRED, and the
//     peer's pidfd where the kernel has one), never from anything the
//     caller sends.
//  3. The caller's uid MUST belong to an administrators group: the groups
//     named "sudo", "admin" or "wheel" that exist on the system. Its group
//     list MUST be read whole (getgrouplist retried with the size it
//     reports). uid 0 is an administrator.
//  4. The caller's executable (/proc/PID/exe) MUST be one of the installed
//     Vantoro programs, by path and by device and inode, and that file MUST
//     be a regular file owned by root and writable by no one else.
//  5. A caller that fails 3 or 4 MUST get no reply and cause no action; its
//     connection is closed and the refusal logged, at most one line a second
//     per account (that line counts the refusals left out before it).
//  6. The home folder handed to the jobs MUST come from the user database
//     entry of the peer's uid ("/var/empty" when there is none).
//  7. Only the twelve operation names MUST be accepted. "svc" MUST switch a
//     systemd unit only when StartupEntries::systemUnit() admits it, the
//     rule by which the Startup page lists system daemons. An argument holding
//     a line feed or a NUL, or of 300 bytes or more, MUST be answered with
//     the empty text and run nothing; list elements holding a line feed or
//     a NUL MUST be dropped.
//  8. The root script MUST run as "/bin/bash --noprofile --norc -c" with
//     the fixed script text, an environment of only PATH and LC_ALL=C,
//     standard input and error on /dev/null, no descriptor of ours, and its
//     list file in a folder made with mkdtemp inside a folder only root may
//     enter.
//  9. When the daemon's executable changed since it started, the daemon
//     MUST NOT admit the new connection; it lets running calls finish and
//     exits, so that the service manager starts the new program.
// 10. Frames MUST be size-bounded and parsed with bounds checks; a malformed
//     frame or an unknown call MUST close that connection only. A frame's
//     buffer MUST grow only as its bytes arrive.
// 11. SIGTERM MUST let running calls finish before the daemon exits, as in 9.
// 12. A connection that sends nothing, or does not take its reply, for
//     DaemonConfig::idleSeconds MUST be closed, and so MUST one whose request
//     has not come whole that long after its first byte; one account MUST NOT hold
//     more than kMaxConnections connections; running out of memory in one
//     connection MUST close that connection only.
#include "VantoroHelper/Daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "Platform/Files/Paths.h"
#include "Platform/Services/Log.h"
#include "Platform/Services/StartupEntries.h"
#include "Platform/System/Users.h"
#include "VantoroHelper/HelperJunk.h"
#include "VantoroShared/HelperFiles.h"
#include "VantoroShared/HelperInfo.h"
#include "VantoroShared/HelperScript.h"

extern char** environ;

namespace {

const Log::Logger& log() {
  static const Log::Logger logger(HelperInfo::label, "daemon");
  return logger;
}

constexpr size_t kMaxArgument = 300;
constexpr int kMaxConnections = 32;  // per account

// Calls in progress, so that an update or a stop can wait for them before exiting.
std::mutex callsMutex;
std::condition_variable callsDone;
int callsRunning = 0;   // guarded by callsMutex
bool draining = false;  // guarded by callsMutex

std::mutex connectionsMutex;
std::map<uid_t, int> connections;  // guarded by connectionsMutex: open connections per account

// Counts one call as running for its lifetime, whatever ends it.
class RunningCall {
 public:
  RunningCall() = default;
  bool start() {
    std::lock_guard<std::mutex> lock(callsMutex);
    if (draining) return false;
    ++callsRunning;
    started_ = true;
    return true;
  }
  ~RunningCall() {
    if (!started_) return;
    {
      std::lock_guard<std::mutex> lock(callsMutex);
      --callsRunning;
    }
    callsDone.notify_all();
  }
  RunningCall(const RunningCall&) = delete;
  RunningCall& operator=(const RunningCall&) = delete;

 private:
  bool started_ = false;
};

// Admits no further call, waits for the running ones, then exits.
[[noreturn]] void drainAndExit(const std::string& why) {
  std::unique_lock<std::mutex> lock(callsMutex);
  draining = true;
  callsDone.wait(lock, [] { return callsRunning == 0; });
  log().notice(why + "; exiting");
  ::_exit(0);
}

bool hasLineFeedOrNul(const std::string& s) { return s.find_first_of(std::string("\n\0", 2)) != std::string::npos; }

// Root-owned and writable by no one else: nobody but root can change it.
bool rootOnlyWritable(const std::string& path, bool directory) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string> ownExecutable() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

// Printable, short form of caller-sent text for the log.
std::string forLog(const std::string& s) {
  std::string out;
  for (char c : s.substr(0, 64)) out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
  return s.size() > 64 ? out + "…" : out;
}

void removeTree(const std::string& folder) {
  ::unlink((folder + "/list").c_str());
  ::rmdir(folder.c_str());
}

}  // namespace

// ---- Helper

void Helper::version(const Reply& reply) { reply(HelperInfo::version); }

void Helper::run(const std::string& op, const std::string& arg, const std::vector<std::string>& list,
                 const Reply& reply) {
  if (!HelperScript::operations().count(op) || hasLineFeedOrNul(arg) || arg.size() >= kMaxArgument) {
    log().notice("refused operation \"" + forLog(op) + "\"");
    reply("");
    return;
  }
  std::vector<std::string> lines;
  lines.reserve(list.size());
  for (const auto& item : list)
    if (!hasLineFeedOrNul(item)) lines.push_back(item);

  // A folder of a home that holds what stays is moved by its proved parts, never whole.
  if (op == "trash")
    return reply(
        HelperFiles::trash(HelperJunk::takeable(lines, config_.root), home_, HelperFiles::movedLog(), config_.root));
  if (op == "emptytrash") return reply(HelperFiles::emptyTrash(lines, home_, config_.root));
  if (op == "restore") return reply(HelperFiles::restore(lines, home_, HelperFiles::movedLog(), config_.root));
  // Only a daemon the Startup page could list is switched; the script
  // re-checks the argument's form.
  std::string unit;
  if (op == "svc" && arg.find(' ') != std::string::npos &&
      StartupEntries::systemUnit(config_.root, arg.substr(arg.find(' ') + 1)))
    unit = "yes";
  std::string out = runScript(op, arg, lines, !list.empty(), unit);
  // Linux keeps system and other accounts' junk in places of its own too.
  if (op == "junk") out += HelperJunk::linuxJunk(home_, config_.root);
  reply(out);
}

std::string Helper::runScript(const std::string& op, const std::string& arg, const std::vector<std::string>& lines,
                              bool hasList, const std::string& unit) {
  std::string folder;
  std::string listPath;
  if (hasList) {
    // mkdtemp inside a folder that only root may enter: no one can plant or
    // read the list (rule 8).
    const std::string tmp = std::string(Paths::helperStateDir) + "/tmp";
    if (!HelperFiles::ensurePrivateFolder(tmp, config_.root)) return "";
    std::string base = (config_.root == "/" ? std::string() : config_.root) + tmp;
    std::string tmpl = base + "/vantoro-XXXXXX";
    if (!::mkdtemp(tmpl.data())) return "";
    folder = tmpl;
    listPath = folder + "/list";
    int fd = ::open(listPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    if (lines.empty()) text = "\n";
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    if (!ok) {
      removeTree(folder);
      return "";
    }
  }

  const std::string script =
      config_.root == "/" && config_.bin == "/usr/bin" && config_.btmSeconds == HelperScript::kBtmSeconds
          ? HelperScript::dispatch()
          : HelperScript::script(config_.root == "/" ? "" : config_.root, config_.bin, config_.btmSeconds);
  std::string pathVar = "PATH=" + config_.path;
  std::string lcAll = "LC_ALL=C";
  char* envp[] = {pathVar.data(), lcAll.data(), nullptr};
  std::string bash = "/bin/bash";
  std::vector<std::string> args = {bash, "--noprofile", "--norc", "-c", script, "vantoro-helper", home_,
                                   op,   arg,           listPath, unit};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    if (hasList) removeTree(folder);
    return "";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, bash.c_str(), &actions, &attr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);

  std::string output;
  if (rc == 0) {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      output.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(out[0]);
  if (hasList) removeTree(folder);
  // Raw bytes: file names are passed on unchanged, never re-encoded.
  return rc == 0 ? output : std::string();
}

// ---- Listener

Listener::Listener(DaemonConfig config) : config_(std::move(config)), started_(stamp()) {}

std::optional<long long> Listener::stamp() {
  static const std::optional<std::string> path = ownExecutable();
  if (!path) return std::nullopt;
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return std::nullopt;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool Listener::trustworthy() const {
  if (::geteuid() != 0) {
    log().error("not running as root");
    return false;
  }
  auto self = ownExecutable();
  if (!self || !rootOnlyWritable(*self, false)) {
    log().error("own executable is not root-owned or is writable by others");
    return false;
  }
  if (config_.root != "/" && !rootOnlyWritable(config_.root, true)) {
    log().error("root folder " + config_.root + " is not root-owned or is writable by others");
    return false;
  }
  if (config_.bin != "/usr/bin" && !rootOnlyWritable(config_.bin, true)) {
    log().error("tool folder " + config_.bin + " is not root-owned or is writable by others");
    return false;
  }
  return true;
}

bool Listener::isAdmin(uid_t uid) {
  if (uid == 0) return true;
  auto account = Users::account(uid);
  if (!account) return false;
  std::vector<gid_t> admins;
  for (const char* name : {"sudo", "admin", "wheel"})
    if (auto gid = Users::groupNamed(name)) admins.push_back(*gid);
  auto groups = Users::groupsOf(*account);
  if (!groups) return false;
  for (gid_t g : *groups)
    if (std::find(admins.begin(), admins.end(), g) != admins.end()) return true;
  return false;
}

bool Listener::isInstalledClient(const LocalService::Peer& peer) const {
  auto exe = LocalService::executableOf(peer);
  if (!exe) return false;
  if (std::find(config_.clients.begin(), config_.clients.end(), exe->path) == config_.clients.end()) return false;
  struct stat st {};
  if (::lstat(exe->path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The running image must be the installed file itself, not a copy that
  // has since been replaced by one of the same name.
  if (st.st_dev != exe->device || st.st_ino != exe->inode) return false;
  return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int Listener::serve(LocalService::Listener& socket) {
  for (;;) {
    int fd = socket.accept();
    if (fd < 0) {
      log().error("listening socket failed");
      return 1;
    }
    handle(fd);
  }
}

void Listener::handle(int fd) {
  auto now = stamp();
  if (now != started_) {
    // Updated on disk: let running calls end, then make way for the new program.
    ::close(fd);
    drainAndExit("executable replaced");
  }
  auto peer = LocalService::peerOf(fd);
  if (!peer) {
    ::close(fd);
    return;
  }
  if (!isAdmin(peer->uid)) return refuse(fd, *peer, "not an administrator");
  if (!isInstalledClient(*peer)) return refuse(fd, *peer, "not an installed Vantoro program");
  const uid_t uid = peer->uid;
  bool full = false;
  {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    full = connections[uid] >= kMaxConnections;
    if (!full) ++connections[uid];
  }
  if (full) return refuse(fd, *peer, "too many connections");
  auto release = [uid] {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    if (--connections[uid] == 0) connections.erase(uid);
  };
  // A caller that stops sending, or stops taking its reply, frees its thread.
  timeval idle{config_.idleSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);
  auto account = Users::account(uid);
  std::string home = account && !account->home.empty() ? account->home : "/var/empty";
  try {
    std::thread([this, fd, home, release] {
      serveConnection(fd, home);
      release();
    }).detach();
  } catch (const std::system_error&) {
    log().error("no thread for a new connection");
    ::close(fd);
    release();
  }
}

void Listener::refuse(int fd, const LocalService::Peer& peer, const std::string& why) {
  ::close(fd);
  // One line a second per account: a flood of refused connections must not flood the journal.
  Refusals& r = refusals_[peer.uid];
  const auto now = config_.now();
  if (r.logged != std::chrono::steady_clock::time_point{} && now - r.logged < std::chrono::seconds(1)) {
    ++r.unlogged;
    return;
  }
  std::string line = "refused pid " + std::to_string(peer.pid) + " uid " + std::to_string(peer.uid) + ": " + why;
  if (r.unlogged > 0) line += " (and " + std::to_string(r.unlogged) + " more refusals of this uid before)";
  log().notice(line);
  r = {now, 0};
}

void Listener::serveConnection(int fd, std::string home) {
  try {
    Helper helper(config_, std::move(home));
    for (;;) {
      // A request trickled in byte by byte would hold its slot for good.
      auto body = LocalService::readFrame(fd, LocalService::kMaxRequestBody, std::chrono::seconds(config_.idleSeconds));
      if (!body) break;
      auto request = LocalService::decodeRequest(*body);
      body.reset();
      if (!request) {
        log().notice("malformed frame; connection closed");
        break;
      }
      RunningCall call;
      if (!call.start()) break;
      bool sent = true;
      bool known = HelperProtocol::dispatch(helper, request->parts, [&](const std::string& text) {
        sent = LocalService::writeFrame(fd, LocalService::encodeReply({request->id, text}));
      });
      if (!sent) {
        log().notice("reply not taken; connection closed");
        break;
      }
      if (!known) {
        log().notice("unknown call \"" + forLog(request->parts.empty() ? "" : request->parts[0]) +
                     "\"; connection closed");
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    log().error("out of memory; connection closed");
  }
  ::close(fd);
}

void Listener::stopOnSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  // Blocked in every thread made from here on; one thread takes them.
  ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread([stops] {
    int sig = 0;
    while (::sigwait(&stops, &sig) != 0) {
    }
    drainAndExit(sig == SIGTERM ? "stopped" : "interrupted");
  }).detach();
}
