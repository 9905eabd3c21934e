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
    refused,      // the password was not given, the dialog was dismissed, or the user may not
    noAgent,      // no polkit authentication agent runs to ask for the password
    unavailable,  // pkexec or systemctl is not installed
    failed,       // systemctl ran as root and failed; `detail` holds its last line
  };
  Kind kind = Kind::failed;
  std::string detail;
};

// The command an administrator's approval runs: "pkexec <systemctl> enable
// --now <label>.socket", pkexec and systemctl found on PATH (systemctl also in
// /usr/bin and /bin, which a desktop session's PATH may leave out). Empty
// when either is missing.
std::vector<std::string> approvalCommand(const std::string& plistName);

// Runs it and waits for the answer, at most `timeout` (the password dialog
// may stay open); blocks its caller. pkexec's 126 (dialog dismissed) and 127
// (not authorised) are a refusal, its complaint about a missing agent is
// noAgent, a time-out is a refusal too.
Approval approveDaemon(const std::string& plistName, std::chrono::seconds timeout = std::chrono::minutes(5));

}  // namespace ServiceManagement
