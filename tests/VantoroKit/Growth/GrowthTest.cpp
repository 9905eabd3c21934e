/*
 * Compares two snapshots of a folder tree and turns the result into words, checking both steps.
 * The Growth tests build an older and a newer snapshot by hand, pass them to Growth::diff or
 * Growth::summary and check the rows in the order they come back. The GrowthText tests need no
 * snapshots: they hand summaries and rows straight to the text functions. Thresholds are tested in
 * pairs, one value on the limit and one a single byte beside it, so rounding or a changed
 * comparison shows.
 */
#include "VantoroKit/Growth/Growth.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "VantoroKit/Growth/GrowthText.h"
#include "tests/VantoroKit/Growth/GrowthTestSupport.h"

namespace {

using Amount = GrowthRow::Amount;
using testenv::SnapshotBuilder;

constexpr int64_t M = 1'000'000;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// The part of a row that the table cases compare. The full path is left out because it depends on
// the root and has a test of its own.
struct Expected {
  std::string path;
  Amount before, after;
  bool operator==(const Expected&) const = default;
};

// Lets a failed comparison print readable rows; it has to live in the namespace of Expected, where
// the test library's lookup finds it.
std::ostream& operator<<(std::ostream& o, const Expected& e) {
  return o << e.path << " " << int(e.before.kind) << ":" << e.before.value << " -> " << int(e.after.kind) << ":"
           << e.after.value;
}

// Keeps the order of the rows, so comparing with an expected list checks the ranking as well as
// the content.
std::vector<Expected> shape(const std::vector<GrowthRow>& rows) {
  std::vector<Expected> out;
  for (const GrowthRow& r : rows) out.push_back({r.path, r.before, r.after});
  return out;
}

Amount exactly(int64_t v) { return Amount::exactly(v); }

}  // namespace

// The comparison's cases, each an older and a newer snapshot and the rows
// expected with minChange 10 MB and limit 50.
TEST(Growth, DiffReportsTheDeepestFolderThatExplainsEachChange) {
  struct Case {
    const char* name;
    std::function<void(SnapshotBuilder& older, SnapshotBuilder& newer)> build;
    std::vector<Expected> rows;
  };
  const std::vector<Case> cases = {
      {"equal snapshots",
       [](auto& o, auto& n) {
         // Both snapshots get the same kept folders and the same small entry, so neither kind may
         // produce a row.
         for (auto* b : {&o, &n}) b->folder("a", 50 * M).folder("a/b", 20 * M).small("c", 3 * M);
       },
       {}},
      {"a new folder grows from none, a gone one shrinks to none",
       [](auto& o, auto& n) {
         // The 15 MB growth is expected before the 20 MB shrinking: growth comes first, whatever
         // the sizes.
         o.folder("old", 20 * M);
         n.folder("new", 15 * M);
       },
       {{"new", Amount::none(), exactly(15 * M)}, {"old", exactly(20 * M), Amount::none()}}},
      {"a small entry or a folder under one becomes kept",
       [](auto& o, auto& n) {
         // A small entry's own size is known exactly, so was-small starts at 5 MB. Nothing was
         // stored for tiny/inner, only for the folder above it, so all that is known is that it
         // held less than 900,000 bytes.
         o.small("was-small", 5 * M).small("tiny", 900'000);
         n.folder("was-small", 30 * M).folder("tiny", 12 * M).folder("tiny/inner", 12 * M);
       },
       // tiny grew by 12 MB, all of it in tiny/inner, which lay under tiny's small entry.
       {{"was-small", exactly(5 * M), exactly(30 * M)}, {"tiny/inner", Amount::under(900'000), exactly(12 * M)}}},
      {"a child with 80 % of the growth takes the parent's place",
       [](auto& o, auto& n) {
         // a grows by 100 MB and a/b by 80 MB, exactly 80 %, so the limit itself counts and a gets
         // no row.
         o.folder("a", 50 * M).folder("a/b", 20 * M);
         n.folder("a", 150 * M).folder("a/b", 100 * M);
       },
       {{"a/b", exactly(20 * M), exactly(100 * M)}}},
      {"a child just under 80 % leaves both",
       [](auto& o, auto& n) {
         // a/b grows by 79,999,999 of a's 100,000,000 bytes, one byte short of 80 %. Both rows
         // stay, the larger change first.
         o.folder("a", 50 * M).folder("a/b", 20 * M);
         n.folder("a", 150 * M).folder("a/b", 20 * M + 79'999'999);
       },
       {{"a", exactly(50 * M), exactly(150 * M)}, {"a/b", exactly(20 * M), exactly(20 * M + 79'999'999)}}},
      {"a child with 80 % of the shrinking takes the parent's place",
       [](auto& o, auto& n) {
         // a loses 50 MB and a/b 40 MB, again exactly 80 %.
         o.folder("a", 100 * M).folder("a/b", 60 * M);
         n.folder("a", 50 * M).folder("a/b", 20 * M);
       },
       {{"a/b", exactly(60 * M), exactly(20 * M)}}},
      {"a child shrinking does not explain a parent growing",
       [](auto& o, auto& n) {
         // a grows by 50 MB while a/b loses 80 MB. Compared without its sign, a/b would explain a;
         // it must only appear as a shrinking of its own.
         o.folder("a", 100 * M).folder("a/b", 90 * M);
         n.folder("a", 150 * M).folder("a/b", 10 * M).folder("a/c", 130 * M);
       },
       // a/c grew 130 MB, beyond a's 50: each child alone, in a's direction, explains it.
       {{"a/c", Amount::none(), exactly(130 * M)}, {"a/b", exactly(90 * M), exactly(10 * M)}}},
      {"the least change is reported, one byte less is not",
       [](auto& o, auto& n) {
         // x grows by exactly 10,000,000 bytes, the minimum passed to diff, and y by 9,999,999.
         o.folder("x", 20 * M).folder("y", 20 * M);
         n.folder("x", 30 * M).folder("y", 30 * M - 1);
       },
       {{"x", exactly(20 * M), exactly(30 * M)}}},
      {"equal changes in path order",
       [](auto& o, auto& n) {
         // b is added first in both snapshots, so the expected order can't come from the order of
         // insertion.
         o.folder("b", 20 * M).folder("a", 20 * M);
         n.folder("b", 40 * M).folder("a", 40 * M);
       },
       {{"a", exactly(20 * M), exactly(40 * M)}, {"b", exactly(20 * M), exactly(40 * M)}}},
      {"differences beyond 64 bits still rank as growth",
       [](auto& o, auto& n) {
         // With cloud off on both sides, huge goes from -kMax to kMax. That difference is 2^64 -
         // 2, which would wrap to -2 in 64 bits and drop out as too small.
         o.s.cloud = false;
         n.s.cloud = false;
         o.folder("huge", 0, kMax).folder("big", 20 * M);  // counts -kMax without its cloud part
         n.folder("huge", kMax).folder("big", 40 * M);
       },
       {{"huge", exactly(-kMax), exactly(kMax)}, {"big", exactly(20 * M), exactly(40 * M)}}},
  };
  for (const Case& c : cases) {
    SnapshotBuilder older, newer;
    c.build(older, newer);
    EXPECT_EQ(shape(Growth::diff(older.s, newer.s, 10 * M, 50)), c.rows) << c.name;
  }
}

TEST(Growth, DiffKeepsTheLargestGrownThenTheShrunkWithinTheLimit) {
  SnapshotBuilder older, newer;
  // g100 to g159 grow by 11 to 70 MB in steps of one, so each has a distinct place in the ranking.
  for (int i = 0; i < 60; ++i) {
    const std::string name = "g" + std::to_string(100 + i);
    older.folder(name, 10 * M);
    newer.folder(name, 10 * M + (11 + i) * M);
  }
  // s0, s1 and s2 shrink by 30, 20 and 10 MB; the last lies exactly on the minimum and still
  // counts.
  for (int i = 0; i < 3; ++i) {
    const std::string name = "s" + std::to_string(i);
    older.folder(name, 100 * M);
    newer.folder(name, (70 + 10 * i) * M);
  }
  const std::vector<GrowthRow> rows = Growth::diff(older.s, newer.s, 10 * M, 50);
  // The limit holds for each direction apart: 50 of the 60 grown folders, then all 3 shrunk ones.
  ASSERT_EQ(rows.size(), 53u);
  EXPECT_EQ(rows.front().path, "g159");
  // The 50th largest growth is 21 MB, that of g110; g109 with 20 MB is cut.
  EXPECT_EQ(rows[49].path, "g110");
  EXPECT_EQ(rows[50].path, "s0");  // -30 MB first
  EXPECT_EQ(rows[52].path, "s2");
  // A limit of 0 leaves out the shrunk folders too.
  EXPECT_EQ(Growth::diff(older.s, newer.s, 10 * M, 0).size(), 0u);
}

TEST(Growth, OneSideWithoutCloudLeavesCloudOut) {
  SnapshotBuilder older("/data", true, 500 * M, 200 * M), newer("/data", false, 700 * M, 250 * M);
  older.at(1000, 40 * M).folder("Drive", 200 * M, 200 * M, true).folder("docs", 100 * M, 30 * M);
  newer.at(2000, 10 * M).folder("Drive", 250 * M, 250 * M, true).folder("docs", 150 * M, 30 * M);
  newer.folder("docs/shared", 30 * M, 30 * M, true);
  // docs without its cloud part: 70 -> 120; Drive and docs/shared are cloud folders.
  EXPECT_EQ(shape(Growth::diff(older.s, newer.s, 10 * M, 50)),
            (std::vector<Expected>{{"docs", exactly(70 * M), exactly(120 * M)}}));
  // The totals lose their cloud parts as well: 500 - 200 = 300 MB before and 700 - 250 = 450 MB
  // after. The free space stays as it was read, and the last field tells that cloud was not
  // counted.
  EXPECT_EQ(Growth::summary(older.s, newer.s), (GrowthSummary{1000, 2000, 300 * M, 450 * M, 40 * M, 10 * M, false}));

  // Both with cloud: everything counts.
  newer.s.cloud = true;
  // Drive and docs each grow by 50 MB, and docs/shared is new with 30 MB. That is 60 % of docs'
  // growth, too little to take its place, so there are three rows.
  EXPECT_EQ(Growth::diff(older.s, newer.s, 10 * M, 50).size(), 3u);
  EXPECT_EQ(Growth::summary(older.s, newer.s), (GrowthSummary{1000, 2000, 500 * M, 700 * M, 40 * M, 10 * M, true}));
}

TEST(Growth, RowsNameTheNewerRoot) {
  // The older root differs from both newer ones, so a full path built from the wrong snapshot
  // fails. The root "/" must not lead to a doubled slash.
  for (const auto& [root, full] : {std::pair{"/", "/var/cache"}, std::pair{"/srv/data", "/srv/data/var/cache"}}) {
    SnapshotBuilder older("/old"), newer(root);
    older.folder("var", 10 * M).folder("var/cache", 10 * M);
    newer.folder("var", 10 * M).folder("var/cache", 30 * M);
    const std::vector<GrowthRow> rows = Growth::diff(older.s, newer.s, 10 * M, 50);
    ASSERT_EQ(rows.size(), 1u) << root;
    EXPECT_EQ(rows[0].fullPath, full);
    EXPECT_EQ(rows[0].name(), "cache");
  }
  // A trailing slash does not count as an empty last part, and a lone "/" is its own name.
  const std::pair<const char*, const char*> names[] = {{"a/b/c", "c"}, {"c", "c"}, {"a/b/", "b"}, {"", ""}, {"/", "/"}};
  for (const auto& [path, name] : names) EXPECT_EQ((GrowthRow{path, "", {}, {}}.name()), name) << path;
}

TEST(GrowthText, HeadlineNamesThePeriodFromTheRelativeText) {
  struct Case {
    int64_t before, after;
    const char* relative;
    const char* text;
  };
  // "1 hour ago" loses its number and "3 days ago" keeps it; texts without "ago" follow "since"
  // unchanged. A difference below 1 MB in either direction, such as 999,999 bytes, reads as no
  // change.
  const Case cases[] = {
      {100 * M, 115 * M, "1 hour ago", "Home grew 15 MB in the last hour"},
      {100 * M, 100 * M + 999'999, "3 days ago", "Home hasn't changed in the last 3 days"},
      {100 * M, 101 * M, "1 week ago", "Home grew 1 MB in the last week"},
      {101 * M, 100 * M, "2 weeks ago", "Home shrank 1 MB in the last 2 weeks"},
      {100 * M, 100 * M - 999'999, "yesterday", "Home hasn't changed since yesterday"},
      {3 * M, 1 * M, "last month", "Home shrank 2 MB since last month"},
      // The difference of two totals read from files needs more than 64 bits.
      {-1'000'000'000, kMax, "1 year ago", "Home grew 9.22 EB in the last year"},
  };
  for (const Case& c : cases) {
    const GrowthSummary s{0, 0, c.before, c.after, 0, 0, true};
    EXPECT_EQ(GrowthText::headline("Home", s, c.relative), c.text) << c.relative;
  }
}

TEST(GrowthText, FreeLineAndRowTexts) {
  const int64_t G = 1000 * M;
  // The last two amounts are the free space before and after; more use of the disk shows here as a
  // fall.
  EXPECT_EQ(GrowthText::freeLine({0, 0, 0, 0, 103 * G, 100 * G, true}), "Free space went down 3 GB \u00b7 100 GB free");
  EXPECT_EQ(GrowthText::freeLine({0, 0, 0, 0, 100 * G, 100 * G + 999'999, true}),
            "Free space is unchanged \u00b7 100 GB free");
  EXPECT_EQ(GrowthText::freeLine({0, 0, 0, 0, 0, 2 * M, true}), "Free space went up 2 MB \u00b7 2 MB free");

  // A bound of 0 would read "under 0 bytes", which no size can be, so it is worded as 1 byte.
  EXPECT_EQ(GrowthText::label(Amount::under(0)), "under 1 byte");
  EXPECT_EQ(GrowthText::label(Amount::under(900'000)), "under 900 KB");
  EXPECT_EQ(GrowthText::label(Amount::exactly(0)), "0 bytes");
  EXPECT_EQ(GrowthText::label(Amount::none()), "none");

  struct Case {
    Amount before, after;
    const char* change;
    const char* badge;
    GrowthText::Tone tone;
  };
  // The tone follows the exact bytes, not the rounded text: growth of 999,999,999 bytes is orange
  // and 1,000,000,000 red, though both read "+1 GB". An amount known only as "under" counts as 0,
  // so under 5 MB to 12 MB gives +12 MB.
  const Case cases[] = {
      {Amount::none(), exactly(15 * M), "+15 MB", "New", GrowthText::Tone::orange},
      {exactly(20 * M), Amount::none(), "\u221220 MB", "Gone", GrowthText::Tone::green},
      {exactly(1), exactly(1'000'000'000), "+1 GB", "", GrowthText::Tone::orange},  // 999,999,999
      {exactly(0), exactly(1'000'000'000), "+1 GB", "", GrowthText::Tone::red},
      {Amount::under(5 * M), exactly(12 * M), "+12 MB", "", GrowthText::Tone::orange},
  };
  for (const Case& c : cases) {
    const GrowthRow row{"p", "/p", c.before, c.after};
    EXPECT_EQ(GrowthText::changeText(row), c.change);
    EXPECT_EQ(GrowthText::badge(row), c.badge) << c.change;
    EXPECT_EQ(GrowthText::tone(row), c.tone) << c.change;
  }
}
