#include "VantoroKit/Core/ScanCounter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(ScanCounter, BeginKeepsFilesAndBytesAndRestartsDone) {
  ScanCounter c;
  c.add(3, 100);
  c.step();
  c.begin("Looking for junk", 4, 1000);
  auto s = c.snapshot();
  EXPECT_EQ(s.files, 3);
  EXPECT_EQ(s.bytes, 100);
  EXPECT_EQ(s.done, 0);
  EXPECT_EQ(s.steps, 4);
  EXPECT_EQ(s.phase, "Looking for junk");
  EXPECT_EQ(s.expectedBytes, 1000);
  c.reset();
  EXPECT_EQ(c.snapshot(), ScanCounter::Snapshot{});
}

TEST(ScanCounter, BindingIsPerThreadAndNests) {
  ScanCounter a, b;
  EXPECT_EQ(ScanCounter::current(), nullptr);
  {
    ScanCounter::Binding ba(&a);
    EXPECT_EQ(ScanCounter::current(), &a);
    {
      ScanCounter::Binding bb(&b);
      EXPECT_EQ(ScanCounter::current(), &b);
      std::thread([] { EXPECT_EQ(ScanCounter::current(), nullptr); }).join();
    }
    EXPECT_EQ(ScanCounter::current(), &a);
  }
  EXPECT_EQ(ScanCounter::current(), nullptr);
}

TEST(ScanCounter, ConcurrentAddsAreNotLost) {
  ScanCounter c;
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) c.add(1, 2);
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(c.snapshot().files, 80000);
  EXPECT_EQ(c.snapshot().bytes, 160000);
}
