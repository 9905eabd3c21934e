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
  ASSERT_TRUE(bus.running());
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

}  // namespace
