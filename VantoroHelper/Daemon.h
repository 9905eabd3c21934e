// The privileged helper daemon: admits only administrators running an
// installed Vantoro program, and serves each admitted connection's calls
// (Listener, Helper), one call at a time per connection.
//
// Listener::serve runs on the main thread; each admitted connection is
// served on a thread of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Services/LocalService.h"
#include "VantoroShared/HelperProtocol.h"
#include "VantoroShared/HelperScript.h"

// Where the daemon works. The installed daemon uses the defaults; the daemon
// built for tests sets `root`, `bin`, `path` and the time limits from its build configuration.
struct DaemonConfig {
  std::string root = "/";                              // the folder that stands for "/"
  std::string bin = "/usr/bin";                        // where "profiles" and "sfltool" live
  std::string path = "/usr/sbin:/usr/bin:/sbin:/bin";  // the script's PATH
  std::vector<std::string> clients;                    // the installed programs admitted as callers
  long idleSeconds = 30;                               // a caller silent this long is dropped
  long btmSeconds = HelperScript::kBtmSeconds;         // "btm" stops a hanging dump after this long
  // The clock of the limit on refusal lines; a test daemon's is one its test moves.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// The exported object of one admitted connection.
class Helper : public HelperProtocol {
 public:
  Helper(const DaemonConfig& config, std::string home) : config_(config), home_(std::move(home)) {}

  void run(const std::string& op, const std::string& arg, const std::vector<std::string>& list,
           const Reply& reply) override;
  void version(const Reply& reply) override;

 private:
  // `unit`: "yes" when the argument names a system daemon that may be switched.
  std::string runScript(const std::string& op, const std::string& arg, const std::vector<std::string>& lines,
                        bool hasList, const std::string& unit);
  const DaemonConfig& config_;
  const std::string home_;  // of the connection's user, from the user database
};

class Listener {
 public:
  // Records the stamp of the daemon's own executable.
  explicit Listener(DaemonConfig config);

  // False when the daemon must not run: not root, or its own executable (or,
  // in a test build, its root or tool folder) could be changed by someone else.
  bool trustworthy() const;

  // From now on SIGTERM and SIGINT let the running calls finish, then end
  // the process with status 0. REQUIRES: no other thread made yet.
  static void stopOnSignals();

  // Accepts and serves connections; returns only when the socket fails.
  int serve(LocalService::Listener& socket);

  // The modification time of the daemon's own executable, in nanoseconds
  // since 1970; std::nullopt when it cannot be read.
  static std::optional<long long> stamp();

  // Whether `uid` is an administrator.
  static bool isAdmin(uid_t uid);

  // Whether the peer runs one of the installed programs.
  bool isInstalledClient(const LocalService::Peer& peer) const;

 private:
  // Refusals of one account since its last logged one.
  struct Refusals {
    std::chrono::steady_clock::time_point logged{};
    long unlogged = 0;
  };
  void handle(int fd);
  void refuse(int fd, const LocalService::Peer& peer, const std::string& why);
  void serveConnection(int fd, std::string home);
  DaemonConfig config_;
  std::optional<long long> started_;
  std::map<uid_t, Refusals> refusals_;  // used by the accepting thread only
};
