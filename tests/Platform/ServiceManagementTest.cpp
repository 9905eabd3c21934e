// The systemd stand-ins: the daemon without a service manager, the agent
// against a stand-in user manager on a private session bus.
#include "Platform/Services/ServiceManagement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "tests/TestEnv.h"
#include "tests/TestNotifications.h"

using ServiceManagement::Status;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

TEST(ServiceManagement, UninstalledDaemonIsNotFoundAndCannotBeRegistered) {
  auto svc = ServiceManagement::daemonService("org.vantoro.test-missing.helper.plist");
  EXPECT_EQ(svc->status(), Status::notFound);
  EXPECT_THAT(svc->registerService().value_or(""), HasSubstr("org.vantoro.test-missing.helper.socket"));
}

// The user's service manager as far as the agent uses it: unit-file states
// by unit name (a unit absent from the table is not installed), and a log of
// the calls that change something.
using UnitStates = std::map<std::string, std::string>;

class FakeUserManager {
 public:
  explicit FakeUserManager(UnitStates states)
      : states_(std::move(states)),
        service_(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "org.freedesktop.systemd1",
                 [this](sd_bus* bus) { return add(bus); }) {}
  bool ready() { return service_.ready(); }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  static FakeUserManager* self(void* data) { return static_cast<FakeUserManager*>(data); }
  void record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(call);
  }
  // Reads the first unit name of an "as" argument.
  static std::string firstOfArray(sd_bus_message* m) {
    const char* unit = "";
    if (sd_bus_message_enter_container(m, 'a', "s") >= 0) sd_bus_message_read(m, "s", &unit);
    return unit ? unit : "";
  }
  static int getState(sd_bus_message* m, void* data, sd_bus_error* err) {
    const char* unit = nullptr;
    if (sd_bus_message_read(m, "s", &unit) < 0) return -EINVAL;
    std::lock_guard<std::mutex> lock(self(data)->mu_);
    auto it = self(data)->states_.find(unit);
    if (it == self(data)->states_.end())
      return sd_bus_error_set(err, "org.freedesktop.systemd1.NoSuchUnit", "no such unit");
    return sd_bus_reply_method_return(m, "s", it->second.c_str());
  }
  static int reload(sd_bus_message* m, void* data, sd_bus_error*) {
    self(data)->record("Reload");
    return sd_bus_reply_method_return(m, "");
  }
  static int startStop(sd_bus_message* m, void* data, sd_bus_error*) {
    const char *unit = nullptr, *mode = nullptr;
    if (sd_bus_message_read(m, "ss", &unit, &mode) < 0) return -EINVAL;
    self(data)->record(std::string(sd_bus_message_get_member(m)) + " " + unit + " " + mode);
    return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/job/1");
  }
  static int enable(sd_bus_message* m, void* data, sd_bus_error*) {
    std::string unit = firstOfArray(m);
    self(data)->setState("EnableUnitFiles", unit, "enabled");
    return sd_bus_reply_method_return(m, "ba(sss)", 1, 0);
  }
  static int disable(sd_bus_message* m, void* data, sd_bus_error*) {
    std::string unit = firstOfArray(m);
    self(data)->setState("DisableUnitFiles", unit, "disabled");
    return sd_bus_reply_method_return(m, "a(sss)", 0);
  }
  void setState(const std::string& call, const std::string& unit, const std::string& state) {
    record(call + " " + unit);
    std::lock_guard<std::mutex> lock(mu_);
    states_[unit] = state;
  }
  // The real manager's signatures, so a call with the wrong arguments fails here too.
  bool add(sd_bus* bus) {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetUnitFileState", "s", "s", getState, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Reload", "", "", reload, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("StartUnit", "ss", "o", startStop, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("StopUnit", "ss", "o", startStop, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("EnableUnitFiles", "asbb", "ba(sss)", enable, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("DisableUnitFiles", "asb", "a(sss)", disable, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    return sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
                                    vtable, this) >= 0;
  }

  std::mutex mu_;
  UnitStates states_;               // guarded by mu_
  std::vector<std::string> calls_;  // guarded by mu_
  testenv::BusService service_;     // last: it serves the members above
};

const std::string kTimer = "org.vantoro.Test.agent.timer";

std::shared_ptr<ServiceManagement::Service> agent() {
  return ServiceManagement::agentService("org.vantoro.Test.agent.plist");
}

TEST(ServiceManagement, AgentStatusFollowsTheInstalledTimer) {
  testenv::TempHome home;
  testenv::PrivateSessionBus bus;
  if (!bus.running()) GTEST_SKIP() << "dbus-daemon is missing: no private session bus to test on";
  EXPECT_EQ(agent()->status(), Status::notFound) << "no user manager answers";
  const std::pair<const char*, Status> cases[] = {
      {"enabled", Status::enabled},         {"enabled-runtime", Status::enabled},
      {"disabled", Status::notRegistered},  {"static", Status::notRegistered},
      {"masked", Status::requiresApproval}, {"masked-runtime", Status::requiresApproval},
  };
  for (const auto& [state, status] : cases) {
    FakeUserManager manager(UnitStates{{kTimer, state}});
    ASSERT_TRUE(manager.ready());
    EXPECT_EQ(agent()->status(), status) << state;
  }
  FakeUserManager manager(UnitStates{{"other.timer", "enabled"}});
  ASSERT_TRUE(manager.ready());
  EXPECT_EQ(agent()->status(), Status::notFound) << "units not installed";
}

TEST(ServiceManagement, AgentRegistrationEnablesTheInstalledTimerAndWritesNoUnit) {
  testenv::TempHome home;
  testenv::PrivateSessionBus bus;
  FakeUserManager manager(UnitStates{{kTimer, "disabled"}});
  ASSERT_TRUE(manager.ready());
  auto svc = agent();
  EXPECT_EQ(svc->registerService(), std::nullopt);
  EXPECT_EQ(svc->status(), Status::enabled);
  EXPECT_EQ(svc->unregisterService(), std::nullopt);
  EXPECT_EQ(svc->status(), Status::notRegistered);
  EXPECT_THAT(manager.calls(), ElementsAre("Reload", "EnableUnitFiles " + kTimer, "StartUnit " + kTimer + " replace",
                                           "StopUnit " + kTimer + " replace", "DisableUnitFiles " + kTimer));
  EXPECT_FALSE(std::filesystem::exists(home / ".config/systemd"));
}

TEST(ServiceManagement, AgentRegistrationWithoutInstalledUnitsFails) {
  testenv::TempHome home;
  testenv::PrivateSessionBus bus;
  FakeUserManager manager(UnitStates{});
  ASSERT_TRUE(manager.ready());
  EXPECT_THAT(agent()->registerService().value_or(""), HasSubstr(kTimer + " is not installed"));
  EXPECT_THAT(manager.calls(), ElementsAre("Reload"));
  EXPECT_FALSE(std::filesystem::exists(home / ".config/systemd"));
}

// ---- Approval through polkit

// A program at `path` running the shell `body`.
void program(const std::string& path, const std::string& body) {
  testenv::writeFile(path, "#!/bin/sh\n" + body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// pkexec and systemctl are fixed system paths, never what PATH finds first:
// a program of the user's (~/.local/bin is first on Debian's PATH) would be
// run as root once the administrator approves.
TEST(ServiceManagement, ApprovalRunsTheFixedProgramsNeverThoseOnPath) {
  testenv::TempDir dir;
  for (const char* name : {"pkexec", "systemctl"})
    program(dir / ("home/.local/bin/" + std::string(name)), "echo \"$0 $*\" >> '" + dir / "ran" + "'\nexit 0\n");
  program(dir / "usr/bin/pkexec", "echo \"$0 $*\" >> '" + dir / "ran" + "'\nexec \"$@\"\n");
  program(dir / "usr/bin/systemctl", "echo \"$0 $*\" >> '" + dir / "ran" + "'\nexit 0\n");
  testenv::ScopedEnv path("PATH", dir / "home/.local/bin" + ":/usr/bin:/bin");

  // The build's own paths, whatever PATH holds.
  const ServiceManagement::ApprovalPrograms fixed = ServiceManagement::ApprovalPrograms::system();
  EXPECT_EQ(fixed.pkexec, "/usr/bin/pkexec");
  EXPECT_EQ(fixed.systemctl, "/usr/bin/systemctl");
  const auto command = ServiceManagement::approvalCommand("org.vantoro.Vantoro.helper.plist");
  if (!command.empty()) {
    EXPECT_THAT(command,
                ElementsAre(fixed.pkexec, fixed.systemctl, "enable", "--now", "org.vantoro.Vantoro.helper.socket"));
  }

  const ServiceManagement::ApprovalPrograms standIns{dir / "usr/bin/pkexec", dir / "usr/bin/systemctl"};
  EXPECT_EQ(ServiceManagement::approveDaemon("org.vantoro.Vantoro.helper.plist", standIns).kind,
            ServiceManagement::Approval::Kind::approved);
  EXPECT_EQ(testenv::readFile(dir / "ran"), dir / "usr/bin/pkexec" + " " + dir / "usr/bin/systemctl" +
                                                " enable --now org.vantoro.Vantoro.helper.socket\n" +
                                                dir / "usr/bin/systemctl" +
                                                " enable --now org.vantoro.Vantoro.helper.socket\n");
  // A relative or missing program is no program.
  EXPECT_TRUE(ServiceManagement::approvalCommand("x.plist", {"pkexec", "systemctl"}).empty());
  EXPECT_TRUE(ServiceManagement::approvalCommand("x.plist", {dir / "usr/bin/none", dir / "usr/bin/systemctl"}).empty());
}

// pkexec exits 127 for every failure of polkit's: its complaint tells them apart.
TEST(ServiceManagement, EachWayApprovalFailsHasItsOwnKind) {
  using Kind = ServiceManagement::Approval::Kind;
  testenv::TempDir dir;
  const std::string pkexec = dir / "pkexec", systemctl = dir / "systemctl";
  program(systemctl,
          "echo 'Failed to enable unit: Unit file org.vantoro.Vantoro.helper.socket does not exist.' >&2\nexit 1\n");
  const struct {
    const char* name;
    std::string pkexec;  // empty: none
    Kind kind;
    std::string detail;
  } cases[] = {
      {"approved", "exit 0\n", Kind::approved, ""},
      {"dismissed", "exit 126\n", Kind::cancelled, ""},
      {"refused", "echo 'Error executing command as another user: Not authorized' >&2\nexit 127\n", Kind::refused, ""},
      {"no system bus",
       "echo 'Error getting authority: Error initializing authority: Could not connect: No such file or directory' "
       ">&2\nexit 127\n",
       Kind::noAuthority, ""},
      {"no agent", "echo 'Error executing command as another user: No authentication agent found.' >&2\nexit 127\n",
       Kind::noAgent, ""},
      {"no terminal for a textual agent",
       "echo \"Error creating textual authentication agent: Error opening current controlling terminal for the process "
       "(\\`/dev/tty'): No such device or address\" >&2\nexit 127\n",
       Kind::noAgent, ""},
      {"systemctl fails", "exec \"$@\"\n", Kind::failed,
       "Failed to enable unit: Unit file org.vantoro.Vantoro.helper.socket does not exist."},
      {"no pkexec", "", Kind::unavailable, ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(pkexec);
    if (!c.pkexec.empty()) program(pkexec, c.pkexec);
    const auto answer = ServiceManagement::approveDaemon("org.vantoro.Vantoro.helper.plist", {pkexec, systemctl});
    EXPECT_EQ(answer.kind, c.kind) << c.name;
    EXPECT_EQ(answer.detail, c.detail) << c.name;
  }
  // Nobody answers the prompt: the wait ends at its time-out, as a cancel.
  program(pkexec, "exec sleep 600\n");
  EXPECT_EQ(ServiceManagement::approveDaemon("x.plist", {pkexec, systemctl}, std::chrono::seconds(1)).kind,
            Kind::cancelled);
}

}  // namespace
