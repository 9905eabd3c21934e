/*
 * Turns registration names into systemd unit names and manages those units over D-Bus. Each
 * service operation opens its own bus connection and closes it on return, so the service objects
 * hold nothing but unit names. The agent's timer is enabled and started directly on the user bus.
 * The daemon's socket can be inspected and disabled over the system bus, but enabling it goes
 * through pkexec and systemctl in a child process, whose exit code and output become an Approval.
 */
#include "Platform/Services/ServiceManagement.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "Platform/Files/Files.h"
#include "Platform/Services/Subprocess.h"
#include "Platform/Text/Text.h"

namespace ServiceManagement {
namespace {

// "a.b.plist" gives "a.b". A name without the extension is returned unchanged, and so is a bare
// ".plist", which would leave an empty label.
std::string labelOf(const std::string& plistName) {
  const std::string ext = ".plist";
  if (plistName.size() > ext.size() && plistName.compare(plistName.size() - ext.size(), ext.size(), ext) == 0)
    return plistName.substr(0, plistName.size() - ext.size());
  return plistName;
}

// One call to the systemd manager; std::nullopt on success, else the error text.
class Bus {
 public:
  // Callers test ok() before any other call, since the methods hand bus_ to sd-bus unchecked;
  // after a failure error() holds the text to report.
  explicit Bus(bool user) {
    int r = user ? sd_bus_open_user(&bus_) : sd_bus_open_system(&bus_);
    if (r < 0) {
      bus_ = nullptr;
      error_ = std::string("no ") + (user ? "user" : "system") + " bus: " + std::strerror(-r);
    }
  }
  ~Bus() {
    // Flushes messages still queued before the connection is closed and released.
    if (bus_) sd_bus_flush_close_unref(bus_);
  }
  bool ok() const { return bus_ != nullptr; }
  const std::string& error() const { return error_; }

  // GetUnitFileState: "enabled", "disabled", "masked"…; std::nullopt when unknown.
  std::optional<std::string> unitFileState(const std::string& unit, bool* missing) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::optional<std::string> out;
    int r = sd_bus_call_method(bus_, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                               "org.freedesktop.systemd1.Manager", "GetUnitFileState", &err, &reply, "s", unit.c_str());
    const char* state = nullptr;
    // `state` points into the reply, so it is copied into `out` before the reply is released
    // below.
    if (r >= 0 && sd_bus_message_read(reply, "s", &state) >= 0 && state) out = state;
    // Written only when the call fails; otherwise the caller's initial value stands. Null means
    // the caller does not need the reason.
    if (r < 0 && missing) *missing = sd_bus_error_has_name(&err, "org.freedesktop.systemd1.NoSuchUnit") || r == -ENOENT;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&err);
    return out;
  }

  std::optional<std::string> reload() { return simple("Reload", nullptr); }
  std::optional<std::string> startUnit(const std::string& unit) { return simple("StartUnit", unit.c_str()); }
  std::optional<std::string> stopUnit(const std::string& unit) { return simple("StopUnit", unit.c_str()); }

  std::optional<std::string> enableUnitFiles(const std::string& unit) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    // "asbb" is an array of strings, given as its length 1 and the unit, then two booleans:
    // runtime off, so the links survive a reboot, and force on, so conflicting links are replaced.
    int r = sd_bus_call_method(bus_, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                               "org.freedesktop.systemd1.Manager", "EnableUnitFiles", &err, nullptr, "asbb", 1,
                               unit.c_str(), 0, 1);
    return finish(r, err);
  }
  std::optional<std::string> disableUnitFiles(const std::string& unit) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    // The one boolean is runtime: off removes the persistent links, matching how enableUnitFiles()
    // makes them.
    int r = sd_bus_call_method(bus_, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                               "org.freedesktop.systemd1.Manager", "DisableUnitFiles", &err, nullptr, "asb", 1,
                               unit.c_str(), 0);
    return finish(r, err);
  }

 private:
  // With a unit, the mode "replace" lets the new job supersede a conflicting queued one. Success
  // means that systemd accepted the job, not that the unit has finished starting or stopping.
  // Without a unit the call carries no arguments, as Reload expects.
  std::optional<std::string> simple(const char* method, const char* unit) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    int r = unit ? sd_bus_call_method(bus_, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                      "org.freedesktop.systemd1.Manager", method, &err, nullptr, "ss", unit, "replace")
                 : sd_bus_call_method(bus_, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                      "org.freedesktop.systemd1.Manager", method, &err, nullptr, "");
    return finish(r, err);
  }
  // Frees `err` for its callers, after copying the message out of it. When the bus gave no
  // message, the negative errno in `r` supplies the text.
  static std::optional<std::string> finish(int r, sd_bus_error& err) {
    std::optional<std::string> out;
    if (r < 0) out = err.message ? err.message : std::strerror(-r);
    sd_bus_error_free(&err);
    return out;
  }
  sd_bus* bus_ = nullptr;
  std::string error_;
};

// "enabled-runtime" counts as well, although such links last only until the next boot; "static" or
// "linked" do not.
bool isEnabledState(const std::string& s) { return s == "enabled" || s == "enabled-runtime"; }

class DaemonService : public Service {
 public:
  explicit DaemonService(std::string label) : socket_(label + ".socket"), service_(label + ".service") {}

  Status status() override {
    Bus bus(false);
    if (!bus.ok()) return Status::notFound;
    bool missing = false;
    auto state = bus.unitFileState(socket_, &missing);
    // Any failed query ends here, so notFound also covers a manager that did not answer.
    if (!state) return Status::notFound;
    // Every other state of an installed socket, such as "disabled" or "masked", needs an
    // administrator.
    return isEnabledState(*state) ? Status::enabled : Status::requiresApproval;
  }

  std::optional<std::string> registerService() override {
    // The units come with the installed program; a user cannot add system units.
    if (status() == Status::notFound) return socket_ + " is not installed";
    return std::nullopt;
  }

  std::optional<std::string> unregisterService() override {
    Bus bus(false);
    if (!bus.ok()) return bus.error();
    // The socket goes first: while it listens, a new connection could start the service again.
    // Both results are ignored, so a unit that cannot be stopped does not keep the socket from
    // being disabled.
    bus.stopUnit(socket_);
    bus.stopUnit(service_);
    auto err = bus.disableUnitFiles(socket_);
    // The manager rereads its units only after the links were changed; the caller gets the result
    // of disabling, not of this reload.
    if (!err) bus.reload();
    return err;
  }

 private:
  std::string socket_, service_;
};

class AgentService : public Service {
 public:
  explicit AgentService(const std::string& label) : timer_(label + ".timer") {}

  Status status() override {
    Bus bus(true);
    if (!bus.ok()) return Status::notFound;
    auto state = bus.unitFileState(timer_, nullptr);
    if (!state) return Status::notFound;
    // "enabled" gives enabled, "masked" gives requiresApproval, and anything else, such as
    // "disabled", gives notRegistered.
    if (isEnabledState(*state)) return Status::enabled;
    if (*state == "masked" || *state == "masked-runtime") return Status::requiresApproval;
    return Status::notRegistered;
  }

  std::optional<std::string> registerService() override {
    Bus bus(true);
    if (!bus.ok()) return bus.error();
    // A package installed since the user's manager started brings units it has not read yet.
    bus.reload();
    if (!bus.unitFileState(timer_, nullptr)) return timer_ + " is not installed";
    // Enabling makes the timer start in later sessions, and startUnit() makes it run in this one.
    // If enabling fails, nothing is started.
    if (auto err = bus.enableUnitFiles(timer_)) return err;
    return bus.startUnit(timer_);
  }

  std::optional<std::string> unregisterService() override {
    Bus bus(true);
    if (!bus.ok()) return bus.error();
    // A failed stop is ignored; what counts is that the timer no longer starts by itself, so only
    // the result of disabling is returned.
    bus.stopUnit(timer_);
    return bus.disableUnitFiles(timer_);
  }

 private:
  std::string timer_;
};

}  // namespace

std::shared_ptr<Service> daemonService(const std::string& plistName) {
  return std::make_shared<DaemonService>(labelOf(plistName));
}

std::shared_ptr<Service> agentService(const std::string& plistName) {
  return std::make_shared<AgentService>(labelOf(plistName));
}

void openLoginItems() {}

ApprovalPrograms ApprovalPrograms::system() { return {VANTORO_PKEXEC, VANTORO_SYSTEMCTL}; }

std::vector<std::string> approvalCommand(const std::string& plistName, const ApprovalPrograms& programs) {
  // The empty test must precede front(), which is undefined on an empty string. One unusable
  // program empties the whole command, which approveDaemon() reports as unavailable.
  for (const std::string* program : {&programs.pkexec, &programs.systemctl})
    if (program->empty() || program->front() != '/' || !Files::isExecutableFile(*program)) return {};
  return {programs.pkexec, programs.systemctl, "enable", "--now", labelOf(plistName) + ".socket"};
}

std::vector<std::string> daemonApprovalFolders(const std::string&) {
  // The socket unit is wanted by sockets.target ([Install] of the installed unit).
  return {"/etc/systemd/system", "/etc/systemd/system/sockets.target.wants"};
}

Approval approveDaemon(const std::string& plistName, const ApprovalPrograms& programs, std::chrono::seconds timeout) {
  std::vector<std::string> command = approvalCommand(plistName, programs);
  if (command.empty()) return {Approval::Kind::unavailable, {}};
  // Subprocess::run takes the program apart from its arguments, so the first element is copied
  // before it is erased from the list.
  const std::string program = command.front();
  command.erase(command.begin());
  Subprocess::Options options;
  options.mergeErrors = true;  // pkexec says why it refused only on standard error
  options.readAfterExit = std::chrono::seconds(2);
  const Subprocess::Result r = Subprocess::run(program, command, timeout, std::chrono::seconds(2), {}, options);
  if (!r.started) return {Approval::Kind::unavailable, {}};
  if (!r.timedOut && r.signal == 0 && r.exitCode == 0) return {Approval::Kind::approved, {}};
  // Tested ahead of the exit codes, so that a run which timed out counts as cancelled whatever
  // code it carries.
  if (r.timedOut) return {Approval::Kind::cancelled, {}};
  auto says = [&r](std::string_view text) { return r.output.find(text) != std::string::npos; };
  if (r.exitCode == 126) return {Approval::Kind::cancelled, {}};
  // Exit code 127 with "Error getting authority" in the output gives noAuthority; with none of the
  // known phrases it gives refused.
  if (r.exitCode == 127) {
    // pkexec's own failures; systemctl's exit codes stop below 127.
    if (says("Error getting authority")) return {Approval::Kind::noAuthority, {}};
    if (says("No authentication agent") || says("Error creating textual authentication agent"))
      return {Approval::Kind::noAgent, {}};
    return {Approval::Kind::refused, {}};
  }
  // systemctl's own complaint: its last line says what went wrong.
  return {Approval::Kind::failed, Text::lastLine(r.output)};
}

}  // namespace ServiceManagement
