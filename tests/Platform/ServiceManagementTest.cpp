// The systemd stand-ins, as far as they work without a service manager.
#include "Platform/ServiceManagement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/TestEnv.h"

using ServiceManagement::Status;
using ::testing::HasSubstr;

namespace {

TEST(ServiceManagement, UninstalledDaemonIsNotFoundAndCannotBeRegistered) {
  auto svc = ServiceManagement::daemonService("org.vantoro.test-missing.helper.plist");
  EXPECT_EQ(svc->status(), Status::notFound);
  EXPECT_THAT(svc->registerService().value_or(""), HasSubstr("org.vantoro.test-missing.helper.socket"));
}

TEST(ServiceManagement, AgentUnitsAreWrittenAndRemoved) {
  testenv::TempHome home;
  auto svc = ServiceManagement::agentService("org.vantoro.Test.agent.plist", "vantoro-agent");
  EXPECT_EQ(svc->status(), Status::notRegistered);
  svc->registerService();  // enabling needs a user bus; the units are written regardless
  const std::string folder = home / ".config/systemd/user";
  std::string timer = testenv::readFile(folder + "/org.vantoro.Test.agent.timer");
  EXPECT_THAT(timer, HasSubstr("OnCalendar=hourly\n"));
  EXPECT_THAT(timer, HasSubstr("WantedBy=timers.target\n"));
  EXPECT_THAT(testenv::readFile(folder + "/org.vantoro.Test.agent.service"), HasSubstr("/vantoro-agent\"\n"));
  svc->unregisterService();
  EXPECT_FALSE(std::filesystem::exists(folder + "/org.vantoro.Test.agent.timer"));
  EXPECT_EQ(svc->status(), Status::notRegistered);
}

}  // namespace
