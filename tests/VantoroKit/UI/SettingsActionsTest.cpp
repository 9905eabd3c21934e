#include "VantoroKit/UI/SettingsActions.h"

#include <gtest/gtest.h>

#include <memory>

#include "Platform/Services/Settings.h"
#include "VantoroKit/Admin/AgentService.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Admin/FakeAgent.h"
#include "tests/VantoroKit/ModelTestSupport.h"

using ServiceManagement::Status;

// The Background switch turned off unregisters the agent; the footnote
// follows the service's status, read after each apply.
TEST(SettingsActions, ApplyingTheSwitchThenReadingTheAgentsStatus) {
  testenv::TempHome home;
  testenv::app();
  auto enabled = std::make_shared<FakeAgent>(Status::enabled);
  AgentService::setServiceForTesting(enabled);
  Settings::standard().set(AgentService::key, false);
  SettingsActions actions;
  int changes = 0;
  QObject::connect(&actions, &SettingsActions::agentBlockedChanged, [&] { ++changes; });
  actions.applyAgent();
  ASSERT_TRUE(testenv::waitUntil([&] { return enabled->unregisters == 1; }, 30000));

  auto blocked = std::make_shared<FakeAgent>(Status::requiresApproval);
  AgentService::setServiceForTesting(blocked);
  actions.refreshAgentStatus();
  ASSERT_TRUE(testenv::waitUntil([&] { return actions.agentBlocked(); }, 30000));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(blocked->registers + blocked->unregisters, 0);
  AgentService::setServiceForTesting(nullptr);
}
