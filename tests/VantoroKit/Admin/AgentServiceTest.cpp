// The agent's registration follows the "backgroundChecks" setting.
#include "VantoroKit/Admin/AgentService.h"

#include <gtest/gtest.h>

#include "Platform/Services/Settings.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Admin/FakeAgent.h"

using ServiceManagement::Status;

namespace {

TEST(AgentService, FollowsTheSettingAndLeavesTheUsersChoiceAlone) {
  struct Case {
    std::optional<SettingsValue> setting;  // absent: key not stored
    Status status;
    int registers, unregisters;
  } cases[] = {
      {std::nullopt, Status::notRegistered, 1, 0},                 // fresh installation: on
      {SettingsValue{std::string("no")}, Status::notFound, 1, 0},  // not a boolean: on
      {SettingsValue{true}, Status::enabled, 0, 0},                // already registered
      {SettingsValue{true}, Status::requiresApproval, 0, 0},
      {SettingsValue{false}, Status::enabled, 0, 1},
      {SettingsValue{false}, Status::requiresApproval, 0, 0},  // switched off by the user: left alone
      {SettingsValue{false}, Status::notRegistered, 0, 0},
  };
  for (const auto& c : cases) {
    testenv::TempHome home;
    if (c.setting) Settings::standard().set(AgentService::key, *c.setting);
    auto fake = std::make_shared<FakeAgent>(c.status);
    AgentService::setServiceForTesting(fake);
    AgentService::apply();
    EXPECT_EQ(fake->registers, c.registers) << static_cast<long>(c.status);
    EXPECT_EQ(fake->unregisters, c.unregisters) << static_cast<long>(c.status);
    EXPECT_EQ(AgentService::blockedInSettings(), c.status == Status::requiresApproval);
  }
  AgentService::setServiceForTesting(nullptr);
}

}  // namespace
