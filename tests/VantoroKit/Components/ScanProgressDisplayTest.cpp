#include "VantoroKit/Components/ScanProgressDisplay.h"

#include <gtest/gtest.h>

using ScanProgressDisplay::Display;
using Snap = ScanCounter::Snapshot;

TEST(ScanProgressDisplay, FractionAndPercent) {
  struct Case {
    Snap snap;
    bool hasFraction;
    int percent;
  };
  const std::vector<Case> cases = {
      {Snap{.done = 3, .steps = 4}, true, 75},
      {Snap{.bytes = 500, .steps = 0, .expectedBytes = 1000}, true, 50},
      {Snap{.bytes = 1000, .expectedBytes = 1000}, true, 99},  // a byte estimate never completes
      {Snap{.bytes = 5000, .expectedBytes = 1000}, true, 99},
      {Snap{.done = 4, .steps = 4}, true, 100},
      {Snap{.done = 9, .steps = 4}, true, 100},
      {Snap{.done = 1, .steps = 3}, true, 33},
      {Snap{.files = 10, .bytes = 10}, false, 0},
  };
  for (const Case& c : cases) {
    Display d = ScanProgressDisplay::evaluate({c.snap});
    EXPECT_EQ(d.fraction.has_value(), c.hasFraction);
    EXPECT_EQ(d.percent, c.percent) << c.snap.done << "/" << c.snap.steps << " " << c.snap.bytes;
  }
  EXPECT_NEAR(*ScanProgressDisplay::evaluate({Snap{.bytes = 1000, .expectedBytes = 1000}}).fraction, 0.99, 1e-12);
}

TEST(ScanProgressDisplay, SeveralCountersShowNoFractionAndTheLastPhase) {
  Display d = ScanProgressDisplay::evaluate({
      Snap{.files = 2, .bytes = 100, .done = 1, .steps = 2, .phase = "Looking for junk"},
      Snap{.files = 3, .bytes = 50, .done = 3, .steps = 4, .phase = "Checking system files"},
      Snap{.files = 1, .bytes = 1},
  });
  EXPECT_FALSE(d.fraction);
  EXPECT_EQ(d.phase, "Checking system files");
  EXPECT_EQ(d.files, 6);
  EXPECT_EQ(d.bytes, 151);
  EXPECT_EQ(d.detail, Display::Detail::steps);
  EXPECT_EQ(d.done, 3);
  EXPECT_EQ(d.steps, 4);
}

TEST(ScanProgressDisplay, SecondLineKinds) {
  EXPECT_EQ(ScanProgressDisplay::evaluate({}).detail, Display::Detail::blank);
  EXPECT_EQ(ScanProgressDisplay::evaluate({}).phase, "Scanning");
  EXPECT_EQ(ScanProgressDisplay::evaluate({Snap{.files = 5}}).detail, Display::Detail::items);
  // The phase snapshot has no steps: the items line, even though another counter has steps.
  Display d = ScanProgressDisplay::evaluate({Snap{.files = 1, .steps = 4}, Snap{.phase = "Sizing"}});
  EXPECT_EQ(d.detail, Display::Detail::items);
  EXPECT_EQ(ScanProgressDisplay::evaluate({Snap{.steps = 4}}).detail, Display::Detail::blank);
}
