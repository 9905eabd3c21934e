/*
 * Pins down how version texts are split into number and text parts and how two such texts are
 * ordered. The comparison table is run in both directions, and the splitting table shows the parts
 * behind those results.
 */
#include "PlimsekKit/Versions.h"

#include <gtest/gtest.h>

namespace {

using Versions::Order;
using Versions::Part;

// Missing parts count as zero against numbers, so "2.0" equals "2.0.0", but text ranks below a
// missing part: "1.2b3" has "b" where "1.2" has ended, and comes first.
TEST(Versions, CompareOrdersAsPeopleRead) {
  struct Case {
    const char* a;
    const char* b;
    Order want;
  } cases[] = {
      {"1.10", "1.9", Order::descending},
      {"2.0", "2.0.0", Order::same},
      {"2.0.1", "2.0", Order::descending},
      {"1.2b3", "1.2", Order::ascending},
      {"1.2 beta", "1.2 RC", Order::ascending},
      {"1.0-1", "1.0_1", Order::same},
      {"1.0A", "1.0a", Order::same},
      {"build2", "2", Order::ascending},
      {"10.0 (1234)", "10.0 (1235)", Order::ascending},
      {"", "0", Order::same},
      {"", "1", Order::ascending},
      {"1.0", "1.0 beta", Order::descending},
      {"1.0", "", Order::descending},
      {"a", "", Order::ascending},
      {"", "a", Order::descending},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Versions::compare(c.a, c.b), c.want) << c.a << " vs " << c.b;
    Order mirrored = c.want == Order::ascending    ? Order::descending
                     : c.want == Order::descending ? Order::ascending
                                                   : Order::same;
    EXPECT_EQ(Versions::compare(c.b, c.a), mirrored) << c.b << " vs " << c.a;
    // Equal versions must not be less than each other, or sorting with this would break.
    EXPECT_EQ(Versions::less(c.a, c.b), c.want == Order::ascending);
  }
}

// Separators vanish, even in runs, and text is lower-cased. A number keeps its first 18 digits,
// which fits 64 bits: the 20-digit case loses its final "90".
TEST(Versions, PartsSplitAtSeparatorsAndKinds) {
  struct Case {
    const char* in;
    std::vector<Part> want;
  } cases[] = {
      {"10.15.7", {Part::n(10), Part::n(15), Part::n(7)}},
      {"1.2b3", {Part::n(1), Part::n(2), Part::s("b"), Part::n(3)}},
      {"12345678901234567890", {Part::n(123456789012345678)}},
      {"..1--2__ 3", {Part::n(1), Part::n(2), Part::n(3)}},
      {"RC", {Part::s("rc")}},
      {"(1234)", {Part::s("("), Part::n(1234), Part::s(")")}},
      {"", {}},
      // Non-ASCII numerals are numbers of value 0; other letters lower-case as text.
      {"\xD9\xA3.5", {Part::n(0), Part::n(5)}},
      {"\xC3\x89t\xC3\xA9", {Part::s("\xC3\xA9t\xC3\xA9")}},
  };
  for (const auto& c : cases) EXPECT_EQ(Versions::parts(c.in), c.want) << c.in;
}

}  // namespace
