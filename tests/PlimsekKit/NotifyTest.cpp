/*
 * Runs notifications against a private session bus, so nothing reaches the desktop of whoever runs
 * the tests. One test reads back what a server on that bus received; the other checks that sending
 * reports failure when nobody can answer.
 */
#include "PlimsekKit/Notify.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/TestNotifications.h"

namespace {

TEST(Notify, SendReachesTheSessionNotificationServer) {
  testenv::PrivateSessionBus bus;
  if (!bus.running()) GTEST_SKIP() << "dbus-daemon is missing: no private session bus to test on";
  testenv::NotificationServer server;
  ASSERT_TRUE(server.ready());
  EXPECT_TRUE(Notify::send("Title \xE2\x9C\x93", "Body text"));
  Notify::post("Posted", "in the background");
  // The post is made in the background, so both notifications must have arrived before the list is
  // read.
  ASSERT_EQ(server.waitFor(2, std::chrono::seconds(60)), 2u);
  auto shown = server.shown();
  EXPECT_EQ(shown[0].app, "Vantoro");
  EXPECT_EQ(shown[0].title, "Title \xE2\x9C\x93");
  EXPECT_EQ(shown[0].body, "Body text");
  EXPECT_EQ(shown[1].title, "Posted");
}

TEST(Notify, NoBusOrNoServerIsFalse) {
  {
    testenv::PrivateSessionBus bus;  // a bus without a notification server
    EXPECT_FALSE(Notify::send("t", "b"));
  }
  testenv::TempDir dir;
  // No socket exists at this path, so connecting itself fails.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "none")).c_str(), 1);
  EXPECT_FALSE(Notify::send("t", "b"));
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
