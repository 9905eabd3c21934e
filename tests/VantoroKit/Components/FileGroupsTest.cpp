// Groups of files as rows: a tick changes one row, a group or file that goes
// is removed by rows, and a group's own list of files follows its rows. The
// model checker of QtTest watches every signal for consistency.
#include "VantoroKit/Components/FileGroups.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

struct Group {
  Uuid id = Uuid::random();
  std::vector<FileItem> files;
};

// Groups of `sizes` files each, named "/g<group>/<file>", all but the first ticked.
std::vector<Group> groupsOf(std::vector<int> sizes) {
  std::vector<Group> out;
  for (size_t g = 0; g < sizes.size(); ++g) {
    Group group;
    for (int f = 0; f < sizes[g]; ++f) {
      FileItem item;
      item.url = "/g" + std::to_string(g) + "/" + std::to_string(f);
      item.size = 100;
      item.selected = f > 0;
      group.files.push_back(item);
    }
    out.push_back(group);
  }
  return out;
}

using Role = GroupRows::Role;

using testenv::Signals;

QString urlAt(const QAbstractItemModel& m, int row) { return m.data(m.index(row, 0), int(Role::url)).toString(); }

}  // namespace

TEST(FileGroups, RowsAreAHeaderPerGroupThenItsFiles) {
  testenv::app();
  FileGroups<Group> groups([](const Group& g) { return QVariantMap{{"n", int(g.files.size())}}; });
  QAbstractItemModelTester check(&groups, QAbstractItemModelTester::FailureReportingMode::Fatal);
  groups.set(groupsOf({2, 3}));
  ASSERT_EQ(groups.count(), 2 + 1 + 3 + 1);
  const std::vector<std::pair<QString, QString>> want = {{"header", ""},   {"file", "/g0/0"}, {"file", "/g0/1"},
                                                         {"header", ""},   {"file", "/g1/0"}, {"file", "/g1/1"},
                                                         {"file", "/g1/2"}};
  for (int row = 0; row < groups.count(); ++row) {
    const QVariantMap r = groups.get(row);
    EXPECT_EQ(r["kind"].toString(), want[size_t(row)].first) << row;
    EXPECT_EQ(r["url"].toString(), want[size_t(row)].second) << row;
    EXPECT_EQ(r["fileCount"].toInt(), row < 3 ? 2 : 3) << row;
    EXPECT_EQ(r["info"].toMap()["n"].toInt(), row < 3 ? 2 : 3) << row;
  }
  EXPECT_TRUE(groups.get(7).isEmpty());
  EXPECT_FALSE(groups.setData(groups.index(0), true, int(Role::selected)));  // a header has no tick
}

TEST(FileGroups, OneTickChangesOneRow) {
  testenv::app();
  FileGroups<Group> groups;
  groups.set(groupsOf({3, 3, 3}));
  QAbstractItemModelTester check(&groups, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Signals seen(&groups);
  int picks = 0;
  QObject::connect(&groups, &GroupRows::picksChanged, [&] { ++picks; });

  EXPECT_TRUE(groups.setData(groups.index(5), true, int(Role::selected)));  // the second group's first file
  EXPECT_TRUE(groups.all()[1].files[0].selected);
  EXPECT_TRUE(groups.setData(groups.index(5), true, int(Role::selected)));  // unchanged: nothing announced
  const QString gid = QString::fromStdString(groups.all()[2].id.string());
  EXPECT_TRUE(groups.pick(gid, QString::fromStdString(groups.all()[2].files[1].id.string()), false));
  EXPECT_FALSE(groups.isPicked(gid, QString::fromStdString(groups.all()[2].files[1].id.string())));
  EXPECT_EQ(seen.changed, (std::vector<std::pair<int, int>>{{5, 5}, {10, 10}}));
  EXPECT_EQ(picks, 2);
  EXPECT_EQ(seen.resets, 0);
}

// Removing one set removes its rows; a file of a set that stays removes its
// row and re-announces the set's count; many sets at once start over.
TEST(FileGroups, DropRemovesByRows) {
  testenv::app();
  FileGroups<Group> groups;
  groups.set(groupsOf({2, 3, 2, 3}));  // rows: 0-2, 3-6, 7-9, 10-13
  QAbstractItemModelTester check(&groups, QAbstractItemModelTester::FailureReportingMode::Fatal);
  auto slice = std::unique_ptr<QObject>(groups.filesOf(10));
  auto* last = qobject_cast<QAbstractItemModel*>(slice.get());
  ASSERT_TRUE(last);
  QAbstractItemModelTester checkSlice(last, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(groups.filesOf(1), nullptr);  // a file row is no group
  Signals seen(&groups);

  EXPECT_FALSE(groups.drop({"/nowhere"}));
  EXPECT_TRUE(groups.drop({"/g0/1", "/g1/0"}));  // the first set goes whole, the second keeps two
  EXPECT_EQ(seen.resets, 0);
  EXPECT_EQ(seen.removed, (std::vector<std::pair<int, int>>{{4, 4}, {0, 2}}));
  ASSERT_EQ(groups.all().size(), 3u);
  ASSERT_EQ(groups.count(), 3 + 3 + 4);
  EXPECT_EQ(groups.get(0)["fileCount"].toInt(), 2);
  EXPECT_EQ(urlAt(groups, 1), "/g1/1");
  EXPECT_EQ(urlAt(groups, 2), "/g1/2");
  EXPECT_EQ(urlAt(groups, 7), "/g3/0");

  // The last set's own list followed its header from row 10 to row 6 and changes with its rows.
  ASSERT_EQ(last->rowCount(), 3);
  EXPECT_EQ(urlAt(*last, 0), "/g3/0");
  EXPECT_TRUE(last->setData(last->index(0, 0), true, int(Role::selected)));
  EXPECT_TRUE(groups.all()[2].files[0].selected);
  EXPECT_EQ(seen.changed.back(), (std::pair<int, int>{7, 7}));
  EXPECT_TRUE(groups.drop({"/g3/2"}));
  EXPECT_EQ(last->rowCount(), 2);
  EXPECT_TRUE(groups.drop({"/g3/0"}));
  EXPECT_EQ(last->rowCount(), 0);  // its set is gone

  // Past a thousand sets at once, one new list.
  std::set<std::string> all;
  groups.set(groupsOf(std::vector<int>(1001, 2)));
  for (const Group& g : groups.all()) all.insert(g.files[0].url);
  const int resets = seen.resets;
  EXPECT_TRUE(groups.drop(all));
  EXPECT_EQ(seen.resets, resets + 1);
  EXPECT_EQ(groups.count(), 0);
}
