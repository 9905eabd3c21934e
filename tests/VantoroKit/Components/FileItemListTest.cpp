// A list of result rows: rows that go are removed run by run, the others
// stay where they are with their ticks. The model checker of QtTest watches
// every signal for consistency.
#include "VantoroKit/Components/FileItemList.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include "tests/VantoroKit/ModelTestSupport.h"

TEST(FileItemList, DropRemovesRunsOfRowsAndKeepsTheRest) {
  testenv::app();
  FileItemList list;
  std::vector<FileItem> items;
  for (int i = 0; i < 6; ++i) {
    FileItem f;
    f.url = "/f" + std::to_string(i);
    f.selected = i == 1 || i == 4;
    items.push_back(f);
  }
  list.set(items);
  QAbstractItemModelTester check(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
  int resets = 0, picks = 0;
  std::vector<std::pair<int, int>> removed;
  QObject::connect(&list, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&list, &FileItemList::picksChanged, [&] { ++picks; });
  QObject::connect(&list, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
    removed.push_back({first, last});
  });

  EXPECT_FALSE(list.drop({"/elsewhere"}));
  EXPECT_TRUE(list.drop({"/f0", "/f2", "/f3"}));  // two runs: rows 2-3, then row 0
  EXPECT_EQ(removed, (std::vector<std::pair<int, int>>{{2, 3}, {0, 0}}));
  EXPECT_EQ(picks, 0);  // no ticked row went
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(list.items()[0].url, "/f1");
  EXPECT_EQ(list.selectedCount(), 2);
  EXPECT_TRUE(list.drop({"/f4"}));
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(list.selectedCount(), 1);
  EXPECT_EQ(resets, 0);
}
