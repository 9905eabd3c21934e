/*
 * Drives a JunkModel through scan, pick, clean and prune, and checks its categories, totals,
 * messages and signals as well as the figures it hands to the widget and to Settings. The model
 * reaches the outside only through a JunkServices built from Fakes, so a test first fills the
 * fake's fields, then builds the model, then scans. Scans and cleans finish later than the call
 * that starts them, so the fixture's helpers wait for the busy flag to drop before a test reads
 * results.
 */
#include "VantoroKit/Junk/JunkModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "Platform/Services/Settings.h"
#include "Platform/Text/ByteCountFormatter.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

// The id stays at its default here, because the fake scan stamps a fresh one on each item it
// returns.
FileItem item(const std::string& url, int64_t size, bool selected = true) {
  FileItem it;
  it.url = url;
  it.size = size;
  it.selected = selected;
  return it;
}

JunkCategory cat(const std::string& name, std::vector<FileItem> items, bool enabled = true, bool admin = false) {
  JunkCategory c;
  c.name = name;
  c.items = std::move(items);
  c.enabled = enabled;
  c.admin = admin;
  return c;
}

// A stand-in for the scanner, the helper and the Trash that records what it was asked.
struct Fakes {
  std::mutex m;
  std::vector<JunkCategory> user;                  // guarded by m: what the next scan finds
  std::optional<std::vector<JunkCategory>> admin;  // nothing: the helper does not answer
  // Read at the moment the model asks, so a test can withdraw approval between a scan and the
  // clean after it.
  bool approved = false;
  std::set<std::string> helperMoves;  // paths the helper reports as moved
  std::vector<std::string> helperAsked, trashAsked;
  std::unordered_map<std::string, int64_t> trashSizes;
  std::vector<std::string> trashFails;
  std::atomic<bool> hold{false};  // keeps the scan running until cleared
  std::vector<int64_t> widget;

  // The lambdas capture this, so the Fakes must outlive the model that holds them. The fixture
  // owns it and each model is a local of its test, so the model goes first.
  JunkServices services() {
    JunkServices s;
    s.scan = [this] {
      while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Taken only after the hold loop, so a held scan does not sit on the mutex that the two
      // trash calls need.
      std::lock_guard g(m);
      auto out = user;
      for (auto& c : out) {
        // New ids on each scan mean that a choice can survive a rescan only by category name or
        // item path, and that an id read before the scan no longer matches.
        c.id = Uuid::random();
        for (auto& it : c.items) it.id = Uuid::random();
      }
      return out;
    };
    s.adminApproved = [this] { return approved; };
    s.adminScanJunk = [this] { return admin; };
    s.adminTrash = [this](const std::vector<std::string>& urls) -> std::optional<std::set<std::string>> {
      std::lock_guard g(m);
      helperAsked = urls;
      // An empty set still counts as an answer: the helper replied but moved nothing, which
      // differs from a nullopt.
      return helperMoves;
    };
    s.rootPath = [](const std::string& p) { return p; };
    s.trash = [this](const std::vector<std::string>& urls, const std::unordered_map<std::string, int64_t>& sizes) {
      std::lock_guard g(m);
      trashAsked = urls;
      trashSizes = sizes;
      JunkServices::Trashed t;
      for (const auto& u : urls) {
        if (std::find(trashFails.begin(), trashFails.end(), u) != trashFails.end()) {
          t.failed.push_back(u);
        } else {
          // at() throws for a path that came without a size, so the model has to send a size for
          // each path it asks to trash.
          t.freed += sizes.at(u);
        }
      }
      return t;
    };
    s.widgetUpdate = [this](int64_t junk) { widget.push_back(junk); };
    return s;
  }
};

class JunkModelTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::app(); }
  // A failed ASSERT leaves only this helper, so after a timeout the calling test still runs on,
  // with the failure recorded.
  void scan(JunkModel& m) {
    m.scan();
    ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }));
  }
  void clean(JunkModel& m) {
    m.clean();
    ASSERT_TRUE(testenv::waitUntil([&] { return !m.cleaning(); }));
  }
  // The result points into the model's own list. Look it up again after a scan or pick instead of
  // keeping it across the change.
  static const JunkCategory* find(const JunkModel& m, const std::string& name) {
    for (const auto& c : m.cats()) {
      if (c.name == name) return &c;
    }
    return nullptr;
  }
  static QString id(const Uuid& u) { return QString::fromStdString(u.string()); }
  // Resolves name and index to the current ids just before the call, since ids change with each
  // scan. The index is not range-checked.
  void pick(JunkModel& m, const std::string& catName, size_t index, bool on) {
    const JunkCategory* c = find(m, catName);
    ASSERT_NE(c, nullptr);
    m.pick(id(c->id), id(c->items[index].id), on);
  }
  testenv::TempHome home_;
  Fakes fakes_;
};

TEST_F(JunkModelTest, RescanKeepsSwitchesByNameAndTicksByPath) {
  fakes_.user = {cat("Logs", {item("/l1", 100), item("/l2", 200)}),
                 cat("Creative Apps", {item("/c1", 50, false)}, false), cat("Trash", {item("/t", 10)}, false)};
  JunkModel m(fakes_.services(), nullptr);
  scan(m);
  EXPECT_TRUE(m.scanned());
  ASSERT_EQ(m.cats().size(), 3u);
  EXPECT_EQ(m.total(), 300);  // first scan: the scanner's defaults stand

  pick(m, "Logs", 0, false);          // untick /l1
  pick(m, "Creative Apps", 0, true);  // switches Creative Apps on
  // The fake still offers /l1 ticked and Creative Apps switched off, so the opposite values below
  // can only come from what the model remembered.
  fakes_.user[0].items.push_back(item("/l3", 400));
  scan(m);
  const JunkCategory* logs = find(m, "Logs");
  ASSERT_NE(logs, nullptr);
  EXPECT_FALSE(logs->items[0].selected);  // kept unticked by path
  EXPECT_TRUE(logs->items[2].selected);   // new item: the scanner's tick
  EXPECT_TRUE(find(m, "Creative Apps")->enabled);
  EXPECT_FALSE(find(m, "Trash")->enabled);
  EXPECT_EQ(m.total(), 200 + 400 + 50);
  EXPECT_EQ(fakes_.widget.back(), 200 + 400 + 50);
}

TEST_F(JunkModelTest, KeepChoicesMatchesFirstOccurrences) {
  // Two categories share a name and disagree on both switch and tick. The first must win: if the
  // last did, next[0] and its /x would both come out true.
  auto prev = std::vector<JunkCategory>{cat("A", {item("/x", 1, false)}, false), cat("A", {item("/x", 1, true)}, true)};
  auto next =
      JunkModel::keepChoices({cat("A", {item("/x", 1, true), item("/y", 1, true)}, true), cat("B", {}, true)}, prev);
  EXPECT_FALSE(next[0].enabled);
  EXPECT_FALSE(next[0].items[0].selected);
  EXPECT_TRUE(next[0].items[1].selected);
  EXPECT_TRUE(next[1].enabled);
  EXPECT_TRUE(JunkModel::keepChoices({}, prev).empty());
}

TEST_F(JunkModelTest, PickFollowsTheSwitchRules) {
  std::vector<FileItem> five;
  for (int i = 0; i < 5; ++i) five.push_back(item("/o" + std::to_string(i), 10));
  fakes_.user = {cat("Offline", five, false), cat("Trash", {item("/t", 10, false)}, false),
                 cat("Logs", {item("/l", 7)})};
  JunkModel m(fakes_.services(), nullptr);
  scan(m);
  const JunkCategory* off = find(m, "Offline");
  EXPECT_FALSE(m.isPicked(id(off->id), id(off->items[0].id)));  // switched off reads unticked

  // All five items carry a tick underneath, but ticking one in a switched-off category must switch
  // it on with that item alone, not bring back the other four.
  pick(m, "Offline", 2, true);
  off = find(m, "Offline");
  EXPECT_TRUE(off->enabled);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(off->items[i].selected, i == 2) << i;

  pick(m, "Offline", 2, false);  // its last tick
  EXPECT_FALSE(find(m, "Offline")->enabled);

  int changes = 0;
  QObject::connect(&m, &JunkModel::catsChanged, [&] { ++changes; });
  // Creative Apps in the rescan test was switched on by such a pick; Trash is the exception, and
  // the pick is ignored without a signal.
  pick(m, "Trash", 0, true);
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(find(m, "Trash")->items[0].selected);
  m.pick(id(Uuid::random()), id(Uuid::random()), true);
  EXPECT_EQ(changes, 0);
}

TEST_F(JunkModelTest, TotalCountsSwitchedOnCategoriesHelperAndTrashIncluded) {
  // Sizes are powers of two, so a sum shows exactly which items were counted: 21 is 1 + 4 + 16,
  // leaving out the unticked /m (2) and the switched-off /o (8).
  fakes_.user = {cat("Logs", {item("/l", 1), item("/m", 2, false)}), cat("Trash", {item("/t", 4)}, true),
                 cat("Off", {item("/o", 8)}, false)};
  fakes_.approved = true;
  fakes_.admin = std::vector<JunkCategory>{cat("System Caches", {item("/s", 16)}, true, true)};
  JunkModel m(fakes_.services(), nullptr);
  scan(m);
  EXPECT_EQ(m.cats().back().name, "System Caches");
  EXPECT_EQ(m.total(), 1 + 4 + 16);
  EXPECT_EQ(fakes_.widget.back(), 1);  // the safe figure: no Trash, no helper
  // Paths cover all items whatever their ticks or switches, in category order with the helper's
  // last.
  EXPECT_EQ(m.paths(), (std::vector<std::string>{"/l", "/m", "/t", "/o", "/s"}));
}

TEST_F(JunkModelTest, SilentHelperLeavesAMessageAndTheUserCategories) {
  fakes_.user = {cat("Logs", {item("/l", 1)})};
  fakes_.approved = true;
  fakes_.admin = std::nullopt;
  JunkModel m(fakes_.services(), nullptr);
  scan(m);
  EXPECT_EQ(m.message(), "Admin access unavailable");
  ASSERT_EQ(m.cats().size(), 1u);
  // The next scan starts by clearing the message.
  fakes_.approved = false;
  scan(m);
  EXPECT_FALSE(m.hasMessage());
}

TEST_F(JunkModelTest, BusyModelRefusesScanCleanAndPrune) {
  fakes_.user = {cat("Logs", {item("/l", 1)})};
  JunkModel m(fakes_.services(), nullptr);
  scan(m);
  // Set before scan() so that the fake spins and the model stays busy. scan() must return
  // meanwhile, so the work cannot run inside the call.
  fakes_.hold = true;
  m.scan();
  ASSERT_TRUE(m.scanning());
  int changes = 0;
  QObject::connect(&m, &JunkModel::catsChanged, [&] { ++changes; });
  m.scan();
  m.clean();
  EXPECT_FALSE(m.cleaning());
  m.prune(std::set<std::string>{"/l"});
  EXPECT_EQ(changes, 0);
  fakes_.hold = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }));
  // The one change is the held scan delivering its result; the refused calls add none.
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(fakes_.trashAsked.empty());
}

TEST_F(JunkModelTest, CleanReportsFreedAndSkippedAndCarriesHelperLeftovers) {
  fakes_.user = {cat("Logs", {item("/l1", 1000), item("/l2", 2000), item("/l3", 5, false)}),
                 cat("Off", {item("/o", 7)}, false)};
  fakes_.approved = true;
  fakes_.admin = std::vector<JunkCategory>{cat("System Caches", {item("/s1", 300), item("/s2", 400)}, true, true),
                                           cat("System Logs", {item("/g1", 50)}, true, true)};
  JunkModel m(fakes_.services(), nullptr);
  scan(m);
  // Leaves out /s2, which is asked for but not moved and so counts as skipped.
  fakes_.helperMoves = {"/s1", "/g1"};
  fakes_.trashFails = {"/l2"};
  fakes_.user = {cat("Logs", {item("/l2", 2000), item("/l3", 5, false)})};  // what the rescan finds
  clean(m);
  EXPECT_EQ(fakes_.helperAsked, (std::vector<std::string>{"/s1", "/s2", "/g1"}));
  EXPECT_EQ(fakes_.trashAsked, (std::vector<std::string>{"/l1", "/l2"}));
  EXPECT_EQ(fakes_.trashSizes.at("/l1"), 1000);  // the scan's sizes go along
  // Freed: /l1 and the helper's /s1 and /g1. Skipped: /s2 (helper) and /l2 (Trash).
  EXPECT_EQ(m.message().toStdString(), "Moved " +
                                           ByteCountFormatter::string(1350, ByteCountFormatter::Style::file, false) +
                                           " to the Trash · 2 skipped (in use or protected)");
  ASSERT_EQ(m.cats().size(), 2u);
  EXPECT_EQ(m.cats()[0].name, "Logs");
  EXPECT_TRUE(m.cats()[0].items[0].selected);    // the failed item's tick comes back by path
  // The fake helper would still list /s1, /s2 and /g1 if scanned again, so a plain second helper
  // scan would bring back the moved items. What remains must be the earlier helper list less the
  // moved paths.
  EXPECT_EQ(m.cats()[1].name, "System Caches");  // "System Logs" lost its only item
  ASSERT_EQ(m.cats()[1].items.size(), 1u);
  EXPECT_EQ(m.cats()[1].items[0].url, "/s2");
  EXPECT_FALSE(m.scanning());
  // The default of -1 tells a value never written apart from a real 0, which the next test relies
  // on.
  EXPECT_EQ(Settings::standard().getInt("widget.lastFreed", -1), 1350);
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(Settings::standard().getDouble("widget.lastClean", 0), now, 30);
}

TEST_F(JunkModelTest, CleanWithoutApprovalLeavesHelperItemsUncounted) {
  fakes_.approved = true;
  fakes_.admin = std::vector<JunkCategory>{cat("System Caches", {item("/s", 300)}, true, true)};
  JunkModel m(fakes_.services(), nullptr);
  scan(m);
  // Approval goes after the scan has listed /s. The clean must then leave it alone: not sent to
  // the helper, not counted as skipped, and still listed and ticked afterwards.
  fakes_.approved = false;
  clean(m);
  EXPECT_TRUE(fakes_.helperAsked.empty());
  EXPECT_EQ(m.message(), "Moved 0 bytes to the Trash");  // zero in digits, nothing skipped
  ASSERT_EQ(m.cats().size(), 1u);
  EXPECT_TRUE(m.cats()[0].items[0].selected);
  EXPECT_EQ(Settings::standard().getInt("widget.lastFreed", -1), 0);
}

TEST_F(JunkModelTest, PruneDropsMissingItemsAndEmptyCategories) {
  fakes_.user = {cat("Logs", {item("/a", 1), item("/b", 2)}), cat("Other", {item("/c", 3)})};
  JunkModel m(fakes_.services(), nullptr);
  scan(m);
  int changes = 0;
  QObject::connect(&m, &JunkModel::catsChanged, [&] { ++changes; });
  m.prune(std::set<std::string>{"/nowhere"});
  EXPECT_EQ(changes, 0);
  // One call empties Other, which disappears, and shortens Logs, yet raises a single signal. The
  // earlier call matched nothing and raised none.
  m.prune(QStringList{"/a", "/c"});
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(m.cats().size(), 1u);
  ASSERT_EQ(m.cats()[0].items.size(), 1u);
  EXPECT_EQ(m.cats()[0].items[0].url, "/b");
}

}  // namespace
