/*
 * Checks how SleepLog turns the text of a macOS power log into events, and those events into two
 * answers: the last long sleep with its wakes, and the processes that kept the machine awake. Text
 * goes through parse first, and lastSleep and keptAwake then read the resulting list in time
 * order. Some tests run the recorded log through that whole path, while others build small event
 * lists by hand, with times counted in seconds from zero, so that one rule shows at a time. The
 * text helpers that name a wake's cause, describe it and give advice are also called directly.
 */
#include "VantoroKit/Sleep/SleepLog.h"

#include <gtest/gtest.h>

#include "tests/TestEnv.h"

namespace {

using SleepLog::Event;
using SleepLog::Holder;
using SleepLog::Wake;

// Finds no installed application for any identifier, so titles must come from the identifier
// itself or from the built-in names.
const SleepLog::AppName kNoApps = [](const std::string&) { return std::optional<std::string>(); };

// A stamp that parseDate rejects makes value() throw, so a mistyped expectation fails its test
// instead of being compared as some other time.
double at(const char* stamp) { return SleepLog::parseDate(stamp).value(); }

std::vector<Event> recorded() { return SleepLog::parse(testenv::readFile(VANTORO_FIXTURES "/Sleep/pmset-log.txt")); }

// The stamp takes 25 characters, so a tab right after it is the 26th, and a kept line needs at
// least one more character. The category is what lies between stamp and tab, the text what follows
// the tab, both trimmed of surrounding blanks. Where kept is false, the kind and text columns are
// not looked at.
TEST(SleepLog, ParseKeepsOnlyStampedLinesWithACategory) {
  struct Case {
    std::string line;
    bool kept;
    std::string kind, text;
  } cases[] = {
      {"2025-10-30 06:52:17 +0100 Wake   \t due to lid \t", true, "Wake", "due to lid"},
      {"2025-10-30 06:52:17 +0100      \tx", true, "", "x"},  // a category of spaces only
      {"2025-10-30 06:52:17 +0100 \t", true, "", ""},         // 27 characters
      {"2025-10-30 06:52:17 +0100\tx", true, "", "x"},        // the tab is the 26th
      {"2025-10-30 06:52:17 +0100\t", false, "", ""},         // 26 characters
      {"2025-10-30 06:52:17 +0100 Wake without tab", false, "", ""},
      {"2025-10-30 6:52:17 +0100  Wake\tx", false, "", ""},  // not the stamp's pattern
      {"2025-13-30 06:52:17 +0100 Wake\tx", false, "", ""},
      {"2025-00-30 06:52:17 +0100 Wake\tx", false, "", ""},  // month 0
      {"2025-10-30 06:52:17 +01:0 Wake\tx", false, "", ""},
      {"2025-10-30\t06:52:17 +0100 Wake\tx", false, "", ""},  // tab inside the stamp
      {"2025-10-30 06:52:17 +0100 Réveil é\tmot", true, "Réveil é", "mot"},
  };
  for (const auto& c : cases) {
    auto events = SleepLog::parse(c.line + "\n");
    // The count must hold before events[0] is read below; ASSERT leaves the test at the first line
    // that breaks it, with that line in the message.
    ASSERT_EQ(events.size(), c.kept ? 1u : 0u) << c.line;
    if (c.kept) {
      EXPECT_EQ(events[0].kind, c.kind) << c.line;
      EXPECT_EQ(events[0].text, c.text) << c.line;
    }
  }
  EXPECT_EQ(at("2025-10-30 06:52:17 +0100"), 1761803537.0);
  // The sign of the offset covers its minutes too: 00:22:17 at -0530 is 00:22:17 plus 5 h 30 min,
  // which is 05:52:17 UTC.
  EXPECT_EQ(at("2025-10-30 05:52:17 +0000"), at("2025-10-30 00:22:17 -0530"));
}

TEST(SleepLog, RecordedNight) {
  auto events = recorded();
  ASSERT_EQ(events.size(), 24u);
  auto night = SleepLog::lastSleep(events, 3600, kNoApps);
  ASSERT_TRUE(night);
  EXPECT_EQ(night->start, at("2025-10-29 22:41:07 +0100"));  // not the second "Sleep" line inside it
  EXPECT_EQ(night->end, at("2025-10-30 06:52:17 +0100"));
  EXPECT_EQ(night->chargeStart, 82);
  EXPECT_EQ(night->chargeEnd, 75);
  EXPECT_TRUE(night->onBattery);
  EXPECT_EQ(night->pluggedIn, at("2025-10-30 06:10:20 +0100"));
  // The most frequent cause comes first, and the causes seen once follow in the order they first
  // occurred. Title, detail and count must all match.
  std::vector<Wake> want{
      {"Wi-Fi or Bluetooth", "Network traffic or a nearby device: messages arriving, Find My, an AirPods case opening.",
       4},
      {"Client", "Checking for new content in the background.", 1},
      {"Spotlight", "Keeping search up to date.", 1},
      {"A notification", "A notification lit up the screen for a moment.", 1},
      {"Power plugged in or out", "Connecting or disconnecting a charger or a powered accessory.", 1},
  };
  EXPECT_EQ(night->wakes, want);
  // The evening's short sleep is not long enough on its own.
  EXPECT_FALSE(SleepLog::lastSleep(std::vector<Event>(events.begin(), events.begin() + 3), 3600, kNoApps));
  // The installed application's name stands for the identifier.
  auto named = SleepLog::lastSleep(events, 3600, [](const std::string& id) {
    return id == "com.example.mail.client" ? std::optional<std::string>("Example Mail") : std::nullopt;
  });
  // Same place in the list as "Client" above: the lookup changes the title, not the grouping or
  // the order.
  EXPECT_EQ(named->wakes[1].title, "Example Mail");
}

// Tests that declare a local variable called events hide this helper and cannot call it after
// that.
std::vector<Event> events(std::initializer_list<std::tuple<double, const char*, const char*>> list) {
  std::vector<Event> out;
  for (const auto& [date, kind, text] : list) out.push_back({date, kind, text});
  return out;
}

TEST(SleepLog, SleepsAndWakesEdgeCases) {
  // Two long sleeps: the later one counts; a later short one does not replace it.
  auto two = events({{0, "Sleep", "Entering Sleep state (Charge:50%)"},
                     {4000, "Wake", "due to lid"},
                     {5000, "Sleep", "Entering Sleep state (Charge:40%)"},
                     {9000, "Wake", "HID Activity"},
                     {9100, "Sleep", "Entering Sleep state"},
                     {9200, "Wake", "PowerButton"}});
  // The sleeps last 4000, 4000 and 100 seconds. With a minimum of 3600 the last one drops out,
  // which leaves the one that began at 5000.
  EXPECT_EQ(SleepLog::lastSleep(two, 3600, kNoApps)->start, 5000);

  // A wake that is neither the user's nor a notification leaves the sleep open.
  auto open = events({{0, "Sleep", "Entering Sleep state Using AC"},
                      {100, "Wake", "due to GPE0"},
                      {200, "DarkWake", "due to wlan"},
                      {4000, "Wake", "Power Button"}});
  // Had the wake at 100 closed the sleep, it would have lasted 100 seconds and no night would be
  // found; it runs on to the power button at 4000.
  auto night = SleepLog::lastSleep(open, 3600, kNoApps);
  ASSERT_TRUE(night);
  // Only the DarkWake is counted, not the plain Wake at 100. The detail is taken from the result
  // itself because its wording is checked in the recorded night.
  EXPECT_EQ(night->wakes, (std::vector<Wake>{{"Wi-Fi or Bluetooth", night->wakes[0].detail, 1}}));
  EXPECT_FALSE(night->onBattery);
  EXPECT_FALSE(night->pluggedIn);  // began on power: never plugged in, whatever the wakes say

  // A request line without a star clears the last request: the timed wake is maintenance.
  auto cleared = events({{0, "Sleep", "Entering Sleep state"},
                         {10, "Wake Requests", "[*process=dasd info=\"com.apple.searchd\"]"},
                         {20, "Wake Requests", "[process=powerd request=TCPKATurnOn]"},
                         {30, "DarkWake", "due to RTC/Maintenance"},
                         {4000, "Wake", "lid"}});
  EXPECT_EQ(SleepLog::lastSleep(cleared, 3600, kNoApps)->wakes[0].title, "macOS maintenance");

  // Equal counts keep the order of first occurrence.
  auto order = events({{0, "Sleep", "Entering Sleep state"},
                       {1, "DarkWake", "due to acattach"},
                       {2, "DarkWake", "due to bluetooth"},
                       {3, "DarkWake", "bluetooth"},
                       {4, "DarkWake", "ac_plug"},
                       {5, "DarkWake", "unknown"},
                       {4000, "Wake", "lid"}});
  // Four different texts fall into two causes with two wakes each, and the unknown one makes a
  // third with a single wake. Power was seen first, at 1, so it stays ahead of Bluetooth, first
  // seen at 2.
  auto wakes = SleepLog::lastSleep(order, 3600, kNoApps)->wakes;
  ASSERT_EQ(wakes.size(), 3u);
  EXPECT_EQ(wakes[0].title, "Power plugged in or out");
  EXPECT_EQ(wakes[1].title, "Wi-Fi or Bluetooth");
  EXPECT_EQ(wakes[2].title, "Other hardware");

  // "Using Batt" in any case opens on battery; the first event without it is the plug-in time.
  auto plug = events({{0, "Sleep", "Entering Sleep state using bAtT"},
                      {10, "DarkWake", "USING BATT x"},
                      {20, "DarkWake", "on AC"},
                      {30, "DarkWake", "on AC again"},
                      {4000, "Wake", "lid"}});
  auto plugged = SleepLog::lastSleep(plug, 3600, kNoApps);
  EXPECT_TRUE(plugged->onBattery);
  EXPECT_EQ(plugged->pluggedIn, 20);
}

TEST(SleepLog, ChargeText) {
  struct Case {
    const char* text;
    std::optional<int64_t> charge;
  } cases[] = {{"Using Batt (Charge:81%)", 81}, {"(Charge: 81%)", std::nullopt},
               {"x Charge:", std::nullopt},     {"Charge:99999999999999999999", std::nullopt},
               {"no charge", std::nullopt},     {"Charge:7", 7}};
  for (const auto& c : cases) {
    // The texts are filled in below with the same charge at both ends, so one table checks the
    // reading at sleep and at wake. The 4000 seconds clear the minimum of 3600, and "lid" makes
    // the wake the user's, which closes the sleep.
    auto e = events({{0, "Sleep", ""}, {4000, "Wake", ""}});
    e[0].text = std::string("Entering Sleep state ") + c.text;
    e[1].text = std::string("lid ") + c.text;
    auto night = SleepLog::lastSleep(e, 3600, kNoApps);
    ASSERT_TRUE(night);
    EXPECT_EQ(night->chargeStart, c.charge) << c.text;
    EXPECT_EQ(night->chargeEnd, c.charge) << c.text;
  }
}

TEST(SleepLog, RequestsAndCauses) {
  // Only the bracket that opens with a star is read, and of its fields just process and info; the
  // request field is dropped.
  EXPECT_EQ(SleepLog::starred("[*process=dasd request=X info=\"a.b\"] [process=y]"),
            (SleepLog::Request{"dasd", "a.b"}));
  // A missing info stays empty as an optional, which requester then titles as maintenance. An info
  // whose quote is never closed, as in the next check, runs to the end of the text.
  EXPECT_EQ(SleepLog::starred("[*process=powerd]"), (SleepLog::Request{"powerd", std::nullopt}));
  EXPECT_EQ(SleepLog::starred("[*process=x info=\"open"), (SleepLog::Request{"x", "open"}));
  EXPECT_FALSE(SleepLog::starred("[process=powerd]"));

  struct Case {
    std::optional<std::string> info;
    std::string title;
  } cases[] = {
      {std::nullopt, "macOS maintenance"},
      {"com.apple.dasd:501:pushLaunch.com.example.mail.client", "Client"},
      {"pushLaunch.com.example.MYAPP", "Myapp"},
      {"pushLaunch....", "..."},  // no piece: the identifier itself
      {"com.apple.corespotlight.receiver", "Spotlight"},
      {"com.apple.CalendarAgent.travelEngine", "Calendar travel times"},
      {"com.apple.FileVault.check", "FileVault"},
      {"com.apple.notificationcenter.dnd", "Notifications"},
      {"com.apple.backupd.auto", "Time Machine"},
      {"com.apple.something", "macOS maintenance"},
  };
  // For a pushLaunch identifier the part after that word decides, so a com.apple prefix before it
  // does not make the wake Apple's. The last non-empty piece becomes the title, with a capital
  // first letter and the rest in lower case: MYAPP gives Myapp.
  for (const auto& c : cases) EXPECT_EQ(SleepLog::requester(c.info, kNoApps), c.title) << c.info.value_or("none");

  // A timed wake takes its title and detail from the request that was pending, not from its own
  // text.
  EXPECT_EQ(SleepLog::darkWakeCause("due to RTC/Maintenance", SleepLog::Request{"x", "com.apple.backupd"}, kNoApps),
            (std::pair<std::string, std::string>{"Time Machine", "A scheduled backup."}));
  EXPECT_EQ(SleepLog::darkWakeCause("Notification", std::nullopt, kNoApps).first, "A notification");
  // A title with no description of its own gets the general sentence, which is what an ordinary
  // application's name falls back to.
  EXPECT_EQ(SleepLog::detail("Some App"), "Checking for new content in the background.");

  EXPECT_EQ(SleepLog::tip("Spotlight"), std::nullopt);
  EXPECT_EQ(SleepLog::tip("Other hardware"), std::nullopt);
  EXPECT_EQ(SleepLog::tip("Notifications"), SleepLog::tip("A notification"));
  EXPECT_EQ(SleepLog::tip("Client"),
            "If you don't need Client up to date overnight, turn off its automatic downloads or refresh in Client "
            "\u2192 Settings.");
  for (const char* word : {"lid", "UserActivity", "HID Activity", "PowerButton", "Power Button"})
    EXPECT_TRUE(SleepLog::userWake(std::string("due to ") + word)) << word;
  EXPECT_FALSE(SleepLog::userWake("due to Lid Open"));  // the words are case-sensitive
}

TEST(SleepLog, RecordedHolders) {
  auto events = recorded();
  auto holders = SleepLog::keptAwake(events, at("2025-10-29 19:00:00 +0100"), 300);
  // Longest first, in seconds. The flag is true where the process held only display assertions.
  std::vector<Holder> want{
      {"Google Chrome Helper", 2530, true}, {"Playing sound", 600, false}, {"backupd", 480, false}};
  EXPECT_EQ(holders, want);  // powerd is a system process; creations add nothing
  // An assertion released after `since` counts only from `since`.
  auto clipped = SleepLog::keptAwake(events, at("2025-10-29 19:35:41 +0100"), 300);
  ASSERT_EQ(clipped.size(), 3u);
  // Clipping halves the 600 seconds, which moves this holder from second place to last. It is
  // still listed at exactly 300, so the minimum is inclusive.
  EXPECT_EQ(clipped[2], (Holder{"Playing sound", 300, false}));
}

TEST(SleepLog, HolderTotals) {
  // The event's date is the release, so the period reaches back from it: an end of 3 * 3600 held
  // for 02:00:00 covers 01:00 to 03:00.
  auto line = [](double end, const char* name, const char* type, const char* held) {
    return Event{end, "Assertions", std::string("PID 1(") + name + ") Released " + type + " \"x\" " + held + " id:0x1"};
  };
  const char* sys = "PreventUserIdleSystemSleep";
  const char* disp = "NoDisplaySleepAssertion";
  // Overlapping periods count once: 01:00-03:00 and 02:00-04:00 give three hours.
  auto overlap =
      SleepLog::keptAwake({line(3 * 3600, "app", sys, "02:00:00"), line(4 * 3600, "app", sys, "02:00:00")}, 0, 0);
  EXPECT_EQ(overlap, (std::vector<Holder>{{"app", 3 * 3600, false}}));
  // A system total, however small, is the total: 2 minutes is below 300 seconds.
  auto both = std::vector<Event>{line(1000, "app", sys, "00:02:00"), line(2000, "app", disp, "00:20:00")};
  // The 1200 seconds of display time neither add to the 120 system seconds nor replace them, so
  // the process falls below the minimum. On its own, the display line counts in full and sets the
  // flag.
  EXPECT_TRUE(SleepLog::keptAwake(both, 0, 300).empty());
  EXPECT_EQ(SleepLog::keptAwake({both[1]}, 0, 300), (std::vector<Holder>{{"app", 1200, true}}));
  // The duration is the last word of three numeric pieces.
  auto words = SleepLog::keptAwake(
      {Event{100, "Assertions", "PID 1(a) Released PreventSystemSleep 01:00:00 00:00:05 12:30 1:2:x"}}, 0, 0);
  // 12:30 has two pieces and 1:2:x a part that is no number, so the search from the end settles on
  // 00:00:05 and never reaches 01:00:00.
  EXPECT_EQ(words, (std::vector<Holder>{{"a", 5, false}}));
  // Lines that add nothing: wrong verb, unknown type, an ignored process, no duration, no ")".
  std::vector<Event> nothing{
      {100, "Assertions", "PID 1(a) Created PreventSystemSleep 00:01:00"},
      {100, "Assertions", "PID 1(a) Released BackgroundTask 00:01:00"},
      {100, "Assertions", "PID 1(WindowServer) Released PreventSystemSleep 00:01:00"},
      {100, "Assertions", "PID 1(a) Released PreventSystemSleep"},
      {100, "Assertions", "PID 1(a Released PreventSystemSleep 00:01:00"},
      {100, "Assertion", "PID 1(a) Released PreventSystemSleep 00:01:00"},
  };
  // With both limits at zero, nothing but the parsing can drop these lines; one that was accepted
  // would show up as 60 seconds. The last differs only in its kind, "Assertion" without the s.
  EXPECT_TRUE(SleepLog::keptAwake(nothing, 0, 0).empty());
}

TEST(SleepLog, HugeHeldTimeCountsFromSinceWithoutOverflow) {
  // Hours far beyond any real assertion, even beyond 64 bits: the period starts at `since`.
  for (const char* held : {"9999999999999999:00:00", "99999999999999999999999:59:59"}) {
    // The first hour count fits in 64 bits, but times 3600 it is about 3.6e19, past the signed
    // limit of about 9.2e18. The second does not fit even before multiplying. Either way the
    // period is cut to 1000 through 5000, which gives 4000.
    Event e{5000, "Assertions", std::string("PID 1(a) Released PreventSystemSleep ") + held};
    EXPECT_EQ(SleepLog::keptAwake({e}, 1000, 0), (std::vector<Holder>{{"a", 4000, false}})) << held;
  }
}

}  // namespace
