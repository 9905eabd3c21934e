// Registration of the background agent and the privileged daemon.
//
// Stand-in for the platform's service-management framework, on systemd:
// - the daemon is the system units "<label>.socket" and "<label>.service",
//   installed with the program; it is "enabled" once an administrator has
//   enabled the socket ("systemctl enable --now <label>.socket") and
//   "requires approval" while the units are installed but not enabled. An
//   ordinary user cannot register it: registering only checks that the
//   units are installed.
// - the agent is the user units "<label>.service" and "<label>.timer"
//   (hourly), installed with the program in the package's user-unit folder;
//   registering enables and starts the timer on the user's manager,
//   unregistering stops and disables it. It is "not found" while the units
//   are not installed or there is no user manager, and "requires approval"
//   while the user has masked the timer (turned off in the system's
//   settings), which registering never undoes.
// There is no Login Items pane: openLoginItems() does nothing on Linux. An
// administrator approves the daemon through polkit instead (approveDaemon).
// Tests replace a Service with a fake. Services may be used from any thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ServiceManagement {

// Logged as these numbers, so log lines read the same on every platform.
enum class Status : long { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

class Service {
 public:
  virtual ~Service() = default;
  virtual Status status() = 0;
  // std::nullopt on success, else the error's description.
  virtual std::optional<std::string> registerService() = 0;
  virtual std::optional<std::string> unregisterService() = 0;
};

// The daemon's service for its registration name "<label>.plist".
std::shared_ptr<Service> daemonService(const std::string& plistName);

// The agent's service for its registration name "<label>.plist".
std::shared_ptr<Service> agentService(const std::string& plistName);

// Opens the system's Login Items settings; nothing on Linux (see above).
void openLoginItems();

// How asking an administrator to approve the daemon ended.
struct Approval {
  enum class Kind {
    approved,     // the socket is enabled and started
    refused,      // pkexec's "not authorised": a wrong password, or an account that may not approve
    cancelled,    // the password dialog was dismissed (pkexec's 126), or left unanswered past the time-out
    noAuthority,  // polkit cannot be asked: no system bus, or no polkit daemon on it
    noAgent,      // no polkit authentication agent runs to ask for the password
    unavailable,  // pkexec or systemctl is not installed
    failed,       // systemctl ran as root and failed; `detail` holds its last line
  };
  Kind kind = Kind::failed;
  std::string detail;
};

// The programs an administrator's approval runs as root. Always the fixed
// system paths the build was configured with ("/usr/bin/pkexec",
// "/usr/bin/systemctl" unless the build says otherwise), never a program
// found on PATH: a folder of the user's on PATH (~/.local/bin comes first on
// Debian) would have its own program run as root. Tests point them at
// stand-ins.
struct ApprovalPrograms {
  std::string pkexec;
  std::string systemctl;
  static ApprovalPrograms system();
};

// The command an administrator's approval runs: "<pkexec> <systemctl> enable
// --now <label>.socket". Empty when either program is not there.
std::vector<std::string> approvalCommand(const std::string& plistName,
                                         const ApprovalPrograms& programs = ApprovalPrograms::system());

// The folders where an administrator's approval of the daemon shows: the
// system unit folder and its "sockets.target.wants", which gains the socket's
// link when it is enabled and loses it when it is disabled. Watching them
// notices an approval given anywhere (the app's own request or a terminal)
// without asking the service manager again and again. A folder that does not
// exist yet is listed all the same.
std::vector<std::string> daemonApprovalFolders(const std::string& plistName);

// Runs it and waits for the answer, at most `timeout` (the password dialog
// may stay open); blocks its caller. pkexec exits 127 for every failure of
// polkit's, so its complaint tells them apart: "Error getting authority"
// (noAuthority), "No authentication agent" or "Error creating textual
// authentication agent" (noAgent), else a refusal; 126 or a time-out is
// cancelled.
Approval approveDaemon(const std::string& plistName, const ApprovalPrograms& programs = ApprovalPrograms::system(),
                       std::chrono::seconds timeout = std::chrono::minutes(5));

}  // namespace ServiceManagement
