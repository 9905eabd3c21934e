// The history page's model after a real System Junk clean of a fixture home:
// one session listing what moved, with its totals, then putting back one item
// and the rest of the session, byte for byte, a taken name under a free one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "Platform/Text/ByteCountFormatter.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/History/HistoryModel.h"
#include "VantoroKit/Junk/JunkModel.h"
#include "VantoroKit/Junk/SafeJunk.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Junk/JunkHome.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Role = HistoryModel::Role;

QString str(HistoryModel& m, int row, Role role) { return m.data(m.index(row), int(role)).toString(); }

// The item rows by original name, in list order.
std::vector<int> itemRows(HistoryModel& m) {
  std::vector<int> rows;
  for (int r = 0; r < m.rowCount(); ++r)
    if (str(m, r, Role::kind) == "item") rows.push_back(r);
  return rows;
}

TEST(HistoryAfterClean, ListsTheCleanAndPutsItBack) {
  testenv::TempHome home;
  junkhome::build(home.path());
  History& history = History::shared();  // first use: over this home

  JunkServices junkServices = JunkServices::standard();
  junkServices.adminApproved = [] { return false; };  // no helper on a test machine
  JunkModel junk(junkServices, nullptr);
  junk.scan();
  ASSERT_TRUE(testenv::waitUntil([&] { return junk.scanned() && !junk.scanning(); }));
  const std::vector<FileItem> picked = SafeJunk::items(junk.cats());
  ASSERT_GT(picked.size(), 8u);
  std::map<std::string, std::map<std::string, std::string>> before;
  for (const FileItem& it : picked) before[it.url] = junkhome::snapshot(it.url);

  HistoryServices helper{[] { return false; },
                         [](const std::vector<HistoryEntry>&) { return std::optional<std::set<Uuid>>(); }};
  HistoryModel m(history, helper);
  EXPECT_TRUE(m.empty());
  junk.clean();
  ASSERT_TRUE(testenv::waitUntil([&] { return !junk.cleaning(); }));
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.empty(); })) << "the store's change did not reach the page";

  // One session of everything moved, with the week's and month's totals.
  ASSERT_EQ(m.sessionCount(), 1);
  const int n = int(picked.size());
  ASSERT_EQ(history.sessions()[0].items.size(), picked.size());
  int64_t freed = 0;
  for (const auto& e : history.sessions()[0].items) freed += e.size;
  ASSERT_GT(freed, 0);
  EXPECT_EQ(str(m, 0, Role::sourceText), "");
  EXPECT_EQ(str(m, 0, Role::countText).toStdString(),
            "· " + std::to_string(n) + " items, " +
                ByteCountFormatter::string(freed, ByteCountFormatter::Style::file, false));
  EXPECT_EQ(m.weekFreed(), m.monthFreed());
  EXPECT_EQ(m.weekFreed().toStdString(),
            ByteCountFormatter::string(freed, ByteCountFormatter::Style::file, false) + " freed");
  EXPECT_EQ(str(m, 0, Role::restoreTitle), "Restore All");
  EXPECT_EQ(int(itemRows(m).size()), HistoryModel::preview);
  m.expand(str(m, 0, Role::sessionId));
  ASSERT_EQ(int(itemRows(m).size()), n);
  for (int r : itemRows(m)) EXPECT_EQ(str(m, r, Role::status), "restorable") << str(m, r, Role::name).toStdString();

  // One item back.
  std::vector<HistoryEntry> entries = history.sessions()[0].items;
  const HistoryEntry first = entries[0];
  m.restoreEntry(QString::fromStdString(first.id.string()));
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.busy(); }));
  EXPECT_EQ(m.message(), "Restored 1 item");
  EXPECT_EQ(junkhome::snapshot(first.original), before.at(first.original));
  ASSERT_TRUE(testenv::waitUntil([&] { return str(m, 0, Role::restoreTitle) == QString("Restore %1 Left").arg(n - 1); },
                                 20000));
  EXPECT_EQ(str(m, itemRows(m)[0], Role::status), "restored");

  // Something new took one item's place meanwhile: it comes back beside it.
  const HistoryEntry taken = entries[1];
  fs::path takenPath(taken.original);
  fs::create_directories(takenPath.parent_path());
  testenv::writeFile(taken.original + ".new", "newer");
  fs::rename(taken.original + ".new", taken.original);
  const bool folder = before.at(taken.original).count("") == 0;
  const std::string freeName =
      folder ? taken.original + " (restored)"
             : (takenPath.parent_path() / (takenPath.stem().string() + " (restored)" + takenPath.extension().string()))
                   .string();

  // The rest of the session.
  m.restoreSession(str(m, 0, Role::sessionId));
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.busy(); }));
  EXPECT_EQ(m.message().toStdString(), "Restored " + std::to_string(n - 1) + " items");
  for (const auto& e : entries) {
    const std::string at = e.id == taken.id ? freeName : e.original;
    EXPECT_EQ(junkhome::snapshot(at), before.at(e.original)) << at;
  }
  EXPECT_EQ(testenv::readFile(taken.original), "newer");
  ASSERT_TRUE(testenv::waitUntil([&] { return str(m, 0, Role::restoreTitle).isEmpty(); }));
  for (int r : itemRows(m)) EXPECT_EQ(str(m, r, Role::status), "restored");
  EXPECT_EQ(m.weekFreed(), "0 bytes freed");
  EXPECT_EQ(m.monthFreed(), "0 bytes freed");
  EXPECT_EQ(str(m, 0, Role::countText).toStdString(),
            "· " + std::to_string(n) + " items, " +
                ByteCountFormatter::string(freed, ByteCountFormatter::Style::file, false));
}

}  // namespace
