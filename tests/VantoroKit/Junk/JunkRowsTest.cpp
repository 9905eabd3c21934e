// Junk categories as rows: opening a category inserts its items, a tick
// changes its own row and its header, items that are gone are removed by
// rows, and sections start where the group changes. The model checker of
// QtTest watches every signal for consistency.
#include "VantoroKit/Junk/JunkRows.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

using Role = GroupRows::Role;
using testenv::Signals;

// A category `name` of `n` items "/<name>/<i>", 100 bytes each, all ticked when `on`.
JunkCategory category(const std::string& name, int n, bool on, std::optional<std::string> group = std::nullopt) {
  JunkCategory c;
  c.name = name;
  c.enabled = on;
  c.group = std::move(group);
  for (int i = 0; i < n; ++i) {
    FileItem f;
    f.url = "/" + name + "/" + std::to_string(i);
    f.size = 100;
    f.selected = on;
    c.items.push_back(f);
  }
  return c;
}

QVariantMap infoAt(const JunkRows& rows, int row) { return rows.get(row)["info"].toMap(); }

}  // namespace

TEST(JunkRows, OpeningInsertsItemsAndClosingRemovesThem) {
  testenv::app();
  JunkRows rows;
  QAbstractItemModelTester check(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
  rows.set({category("Logs", 3, true), category("Installers", 2, false)});
  ASSERT_EQ(rows.count(), 2);  // headers only while closed
  Signals seen(&rows);

  rows.setOpen("Installers", true);
  ASSERT_EQ(seen.inserted, (std::vector<std::pair<int, int>>{{2, 3}}));
  EXPECT_EQ(rows.get(2)["url"].toString(), "/Installers/0");
  EXPECT_TRUE(infoAt(rows, 1)["open"].toBool());
  rows.setOpen("Logs", true);
  EXPECT_EQ(seen.inserted.back(), std::make_pair(1, 3));
  EXPECT_EQ(rows.count(), 2 + 3 + 2);
  rows.setOpen("Logs", false);
  EXPECT_EQ(seen.removed, (std::vector<std::pair<int, int>>{{1, 3}}));
  EXPECT_EQ(seen.resets, 0);

  // Open stays open by name across a new list.
  rows.set({category("Installers", 1, false)});
  EXPECT_EQ(rows.count(), 2);
}

TEST(JunkRows, ATickChangesItsRowAndHeaderOnly) {
  testenv::app();
  JunkRows rows;
  QAbstractItemModelTester check(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
  rows.set({category("Logs", 3, true), category("Installers", 3, false), category("Trash", 1, false)});
  rows.setOpen("Logs", true);
  rows.setOpen("Installers", true);
  rows.setOpen("Trash", true);
  Signals seen(&rows);
  int picks = 0;
  QObject::connect(&rows, &GroupRows::picksChanged, [&] { ++picks; });

  // Unticking one item of Logs (rows 1-3).
  ASSERT_TRUE(rows.setData(rows.index(2), false, int(Role::selected)));
  EXPECT_FALSE(rows.data(rows.index(2), int(Role::selected)).toBool());
  EXPECT_EQ(infoAt(rows, 0)["picked"].toInt(), 2);
  EXPECT_EQ(seen.changed, (std::vector<std::pair<int, int>>{{0, 0}, {2, 2}}));
  EXPECT_EQ(picks, 1);

  // Ticking into switched-off Installers (header 4, items 5-7): on, with that item alone.
  seen.changed.clear();
  ASSERT_TRUE(rows.setData(rows.index(6), true, int(Role::selected)));
  EXPECT_TRUE(infoAt(rows, 4)["enabled"].toBool());
  EXPECT_EQ(infoAt(rows, 4)["picked"].toInt(), 1);
  EXPECT_EQ(seen.changed, (std::vector<std::pair<int, int>>{{4, 4}, {6, 6}}));
  // Its last tick off switches it off again.
  rows.setData(rows.index(6), false, int(Role::selected));
  EXPECT_FALSE(infoAt(rows, 4)["enabled"].toBool());

  // The Trash takes no tick; nothing announced.
  seen.changed.clear();
  rows.setData(rows.index(9), true, int(Role::selected));
  EXPECT_TRUE(seen.changed.empty());
  EXPECT_EQ(rows.pickCount(), 6);

  // A category's box and "Select All" change that category's rows, never reset.
  rows.pickCategory(rows.all()[1].id, true);
  EXPECT_EQ(seen.changed.back(), std::make_pair(5, 7));
  rows.setAllSelected(false);
  EXPECT_EQ(rows.pickedCount(), 0);
  EXPECT_EQ(seen.resets, 0);
  EXPECT_EQ(seen.removed.size() + seen.inserted.size(), 0u);
}

TEST(JunkRows, DropRemovesRowsOfGoneItemsAndEmptyCategories) {
  testenv::app();
  JunkRows rows;
  QAbstractItemModelTester check(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
  rows.set({category("A", 4, true), category("B", 1, true), category("C", 2, true)});
  rows.setOpen("A", true);  // rows: A 0, items 1-4, B 5, C 6 (closed)
  Signals seen(&rows);

  ASSERT_TRUE(rows.drop({"/A/1", "/A/2", "/B/0", "/C/0"}));
  // A's run of two, B whole; C is closed, so only its header changes.
  EXPECT_EQ(seen.removed, (std::vector<std::pair<int, int>>{{5, 5}, {2, 3}}));
  EXPECT_EQ(seen.resets, 0);
  ASSERT_EQ(rows.count(), 4);
  EXPECT_EQ(rows.get(2)["url"].toString(), "/A/3");
  EXPECT_EQ(infoAt(rows, 0)["items"].toInt(), 2);
  EXPECT_EQ(infoAt(rows, 3)["name"].toString(), "C");
  EXPECT_EQ(infoAt(rows, 3)["items"].toInt(), 1);
  EXPECT_FALSE(rows.drop({"/nowhere"}));
}

TEST(JunkRows, SectionsStartWhereTheGroupChanges) {
  testenv::app();
  JunkRows rows;
  // Ungrouped rows before a group need no break; those after it do.
  rows.set({category("Browser", 1, true), category("Xcode", 1, true, "Developer"),
            category("Other", 1, true, "Developer"), category("Logs", 1, true), category("Installers", 1, true)});
  const std::vector<std::pair<QString, bool>> want = {
      {"", false}, {"Developer", false}, {"", false}, {"", true}, {"", false}};
  for (int row = 0; row < rows.count(); ++row) {
    EXPECT_EQ(infoAt(rows, row)["section"].toString(), want[size_t(row)].first) << row;
    EXPECT_EQ(infoAt(rows, row)["sectionBreak"].toBool(), want[size_t(row)].second) << row;
  }
  // The break moves to the next category when its own goes.
  rows.drop({"/Logs/0"});
  EXPECT_TRUE(infoAt(rows, 3)["sectionBreak"].toBool());
}
