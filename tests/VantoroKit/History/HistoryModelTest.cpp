// The cleaning-history page's model over a real store, with real files moved
// into the Trash of a temporary home and put back from it.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QLocale>
#include <QThreadPool>
#include <QTimer>

#include <sys/stat.h>

#include <filesystem>

#include "Platform/Files/Trash.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/History/HistoryModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using Role = HistoryModel::Role;

// The helper as tests without a daemon see it: not approved.
HistoryServices noHelper() {
  return {[] { return false; },
          [](const std::vector<HistoryEntry>&) -> std::optional<std::set<Uuid>> {
            ADD_FAILURE() << "the helper was called without approval";
            return std::nullopt;
          }};
}

class HistoryModelTest : public ::testing::Test {
 protected:
  // A file of `bytes` under the home folder, moved to the Trash; the move to record.
  History::Move trashed(const std::string& rel, const std::string& bytes) {
    std::string path = home / rel;
    testenv::writeFile(path, bytes);
    Trash::Moved moved = Trash::moveToTrash(path);
    EXPECT_TRUE(moved.ok()) << path;
    return {path, moved.trashed, int64_t(bytes.size())};
  }

  // Records moves as one session at `now`.
  void record(const std::vector<History::Move>& moves, History::Date now = std::chrono::system_clock::now()) {
    store.record(moves, now);
  }

  QVariant at(HistoryModel& m, int row, Role role) { return m.data(m.index(row), int(role)); }
  QString str(HistoryModel& m, int row, Role role) { return at(m, row, role).toString(); }

  // The first row of `kind` whose `role` equals `value`.
  int find(HistoryModel& m, const QString& kind, Role role, const QString& value) {
    for (int r = 0; r < m.rowCount(); ++r) {
      if (str(m, r, Role::kind) == kind && str(m, r, role) == value) return r;
    }
    return -1;
  }
  int itemRow(HistoryModel& m, const std::string& original) {
    return find(m, "item", Role::name, QString::fromStdString(std::filesystem::path(original).filename()));
  }

  // Runs the event loop until the model's restore ends (or a minute passes).
  void waitForRestore(HistoryModel& m) {
    if (!m.busy()) return;
    QEventLoop loop;
    QObject::connect(&m, &HistoryModel::restoreFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_FALSE(m.busy()) << "restore did not end";
  }
  // Lets queued store notices reach the model.
  void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  testenv::TempHome home;
  History store{std::nullopt};
};

TEST_F(HistoryModelTest, EmptyHistoryShowsOnlyTheRetentionLine) {
  HistoryModel m(store, noHelper());
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_EQ(m.summary(), "Kept for 90 days · items stay restorable until the Trash is emptied");
  EXPECT_EQ(m.weekFreed(), "0 bytes freed");
  EXPECT_EQ(m.monthFreed(), "0 bytes freed");
}

TEST_F(HistoryModelTest, SessionsCollapseAfterEightItemsUntilShown) {
  struct Case {
    int items;
    int rows;
    bool link;
  };
  for (Case c : {Case{8, 9, false}, Case{9, 10, true}}) {
    History local{std::nullopt};
    std::vector<History::Move> moves;
    for (int i = 0; i < c.items; ++i)
      moves.push_back({"/gone/f" + std::to_string(c.items) + "_" + std::to_string(i), {}, 100});
    local.record(moves, std::chrono::system_clock::now());
    HistoryModel m(local, noHelper());
    ASSERT_EQ(m.rowCount(), c.rows) << c.items;
    EXPECT_EQ(str(m, c.rows - 1, Role::kind) == "more", c.link) << c.items;
    if (!c.link) continue;
    EXPECT_EQ(str(m, c.rows - 1, Role::moreText), QString("Show all %1").arg(c.items));
    m.expand(str(m, 0, Role::sessionId));
    EXPECT_EQ(m.rowCount(), 1 + c.items);
    EXPECT_EQ(find(m, "more", Role::kind, "more"), -1);
    m.refresh();  // stays open for the life of the model
    EXPECT_EQ(m.rowCount(), 1 + c.items);
  }
}

TEST_F(HistoryModelTest, SessionsComeNewestFirstWithSourceDateAndCounts) {
  auto t0 = std::chrono::system_clock::now() - std::chrono::hours(1);
  record({trashed("old.txt", "12345")}, t0);
  {
    History::SourceBinding bound("Leftovers");
    record({trashed("a.bin", std::string(3000, 'a')), trashed("b.bin", std::string(2000, 'b'))},
           t0 + std::chrono::minutes(5));
  }
  HistoryModel m(store, noHelper());
  ASSERT_EQ(m.sessionCount(), 2);
  ASSERT_EQ(str(m, 0, Role::kind), "header");
  EXPECT_EQ(str(m, 0, Role::sourceText), "· Leftovers");
  EXPECT_EQ(str(m, 0, Role::countText), "· 2 items, 5 KB");
  EXPECT_FALSE(str(m, 0, Role::dateText).isEmpty());
  EXPECT_EQ(str(m, 1, Role::name), "a.bin");  // largest first
  EXPECT_EQ(str(m, 2, Role::name), "b.bin");
  ASSERT_EQ(str(m, 3, Role::kind), "header");
  EXPECT_EQ(str(m, 3, Role::sourceText), "");
  EXPECT_EQ(str(m, 3, Role::countText), "· 1 item, 5 bytes");
  EXPECT_EQ(str(m, 4, Role::place), "~");
  EXPECT_EQ(str(m, 4, Role::sizeText), "5 bytes");
}

TEST_F(HistoryModelTest, PlacesWriteEveryHomeFolderAsTilde) {
  struct Case {
    std::string original;
    std::string place;
  };
  const Case cases[] = {
      {home / "a.txt", "~"},
      {home / "Documents/b.txt", "~/Documents"},
      {"/Volumes/Backup" + home.path() + "/c.txt", "/Volumes/Backup~"},
      {"/d.txt", "/"},
  };
  std::vector<History::Move> moves;
  for (const Case& c : cases) moves.push_back({c.original, std::nullopt, 0});
  record(moves);
  HistoryModel m(store, noHelper());
  for (const Case& c : cases) {
    int row = itemRow(m, c.original);
    ASSERT_GE(row, 0) << c.original;
    EXPECT_EQ(str(m, row, Role::place).toStdString(), c.place) << c.original;
  }
}

TEST_F(HistoryModelTest, EachEntryShowsItsState) {
  // restorable: still in the Trash as recorded.
  History::Move kept = trashed("kept.txt", "kept");
  // gone: the Trash was emptied.
  History::Move emptied = trashed("emptied.txt", "emptied");
  // gone: another item took the trashed name.
  History::Move replaced = trashed("replaced.txt", "replaced");
  // restored: put back earlier.
  History::Move back = trashed("back.txt", "back");
  record({kept, emptied, replaced, back});
  std::filesystem::remove(*emptied.trashed);
  std::filesystem::remove(*replaced.trashed);
  testenv::writeFile(*replaced.trashed, "another");
  for (const auto& e : store.entries()) {
    if (e.original == back.original) store.markRestored(e.id, back.original);
  }
  // unverified: the move reported no place in the Trash, or no identity was read.
  History::Move nowhere{home / "nowhere.txt", std::nullopt, 0};
  std::string ghostTrashed = home / ".local/share/Trash/files/ghost.txt";
  History::Move ghost{home / "ghost.txt", ghostTrashed, 7};  // lstat fails at record: no file id
  record({nowhere, ghost});
  testenv::writeFile(ghostTrashed, "now here");
  settle();

  HistoryModel m(store, noHelper());
  struct Case {
    std::string original;
    const char* status;
    bool dimmed;
  };
  for (Case c : {Case{kept.original, "restorable", false}, Case{emptied.original, "gone", true},
                 Case{replaced.original, "gone", true}, Case{back.original, "restored", true},
                 Case{nowhere.original, "unverified", false}, Case{ghost.original, "unverified", false}}) {
    int row = itemRow(m, c.original);
    ASSERT_GE(row, 0) << c.original;
    EXPECT_EQ(str(m, row, Role::status), c.status) << c.original;
    EXPECT_EQ(at(m, row, Role::dimmed).toBool(), c.dimmed) << c.original;
  }
  EXPECT_EQ(str(m, itemRow(m, nowhere.original), Role::sizeText), "");  // size 0, as for helper moves
}

TEST_F(HistoryModelTest, RestoreButtonsFollowWhatIsLeft) {
  History::Move a = trashed("a.txt", "aaa"), b = trashed("b.txt", "bb"), c = trashed("c.txt", "c");
  record({a, b, c});
  HistoryModel m(store, noHelper());
  EXPECT_EQ(str(m, 0, Role::restoreTitle), "Restore All");

  m.restoreEntry(str(m, itemRow(m, a.original), Role::entryId));
  EXPECT_TRUE(m.busy());
  waitForRestore(m);
  settle();
  EXPECT_EQ(m.message(), "Restored 1 item");
  EXPECT_EQ(m.summary(), "Restored 1 item");
  EXPECT_EQ(str(m, 0, Role::restoreTitle), "Restore 2 Left");
  EXPECT_EQ(str(m, 0, Role::countText), "· 3 items, 6 bytes");  // restored ones still count here
  EXPECT_EQ(str(m, itemRow(m, a.original), Role::status), "restored");

  m.restoreSession(str(m, 0, Role::sessionId));
  waitForRestore(m);
  settle();
  EXPECT_EQ(m.message(), "Restored 2 items");
  EXPECT_EQ(str(m, 0, Role::restoreTitle), "");
  for (const auto& mv : {a, b, c}) EXPECT_TRUE(std::filesystem::exists(mv.original)) << mv.original;
}

// A new clean, a session shown whole and a restore each announce only the
// rows that came, went or changed: the list is never laid out again whole.
TEST_F(HistoryModelTest, ChangesAnnounceOnlyTheirRows) {
  const auto now = std::chrono::system_clock::now();
  History::Move a = trashed("a.txt", "aaa");
  record({a, {"/gone/a2", {}, 2}}, now - std::chrono::hours(2));
  std::vector<History::Move> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({"/gone/b" + std::to_string(i), {}, 100});
  record(ten, now - std::chrono::hours(1));
  HistoryModel m(store, noHelper());
  QAbstractItemModelTester check(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(m.rowCount(), 10 + 3);  // the ten: a header, eight, "Show all"; then the two
  int resets = 0;
  std::vector<std::pair<int, int>> inserted, removed, changed;
  auto range = [](std::vector<std::pair<int, int>>& into) {
    return [&into](const QModelIndex&, int first, int last) { into.push_back({first, last}); };
  };
  QObject::connect(&m, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&m, &QAbstractItemModel::rowsInserted, range(inserted));
  QObject::connect(&m, &QAbstractItemModel::rowsRemoved, range(removed));
  QObject::connect(&m, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
    changed.push_back({from.row(), to.row()});
  });
  using Ranges = std::vector<std::pair<int, int>>;

  record({{"/gone/c", {}, 1}}, now);  // a newer clean: two rows on top
  settle();
  EXPECT_EQ(inserted, (Ranges{{0, 1}}));
  EXPECT_EQ(str(m, 0, Role::countText), "· 1 item, 1 byte");
  EXPECT_EQ(str(m, 2, Role::countText), "· 10 items, 1 KB");

  m.expand(str(m, 2, Role::sessionId));  // "Show all" (row 11) gives way to the last two
  EXPECT_EQ(removed, (Ranges{{11, 11}}));
  EXPECT_EQ(inserted, (Ranges{{0, 1}, {11, 12}}));
  ASSERT_EQ(m.rowCount(), 2 + 11 + 3);
  EXPECT_EQ(str(m, 12, Role::name), "b9");

  changed.clear();
  const int row = itemRow(m, a.original);
  ASSERT_EQ(row, 14);
  m.restoreEntry(str(m, row, Role::entryId));
  waitForRestore(m);
  settle();
  EXPECT_EQ(str(m, row, Role::status), "restored");
  EXPECT_EQ(changed, (Ranges{{13, 14}}));  // the session's header and the item
  EXPECT_EQ(removed.size(), 1u);
  EXPECT_EQ(inserted.size(), 2u);
  EXPECT_EQ(resets, 0);
}

TEST_F(HistoryModelTest, RestoreBringsBackTheSameBytesUnderAFreeName) {
  std::string bytes("report\0body\xff", 12);
  bytes += std::string(100000, 'x');
  History::Move report = trashed("Documents/report.pdf", bytes);
  // A folder whose name has a dot: the whole name is its base.
  testenv::writeFile(home / "Photos.2020/x.jpg", "jpeg");
  Trash::Moved folder = Trash::moveToTrash(home / "Photos.2020");
  ASSERT_TRUE(folder.ok());
  History::Move whole{home / "Photos.2020", folder.trashed, 4};
  record({report, whole});
  // Something took both names since.
  testenv::writeFile(home / "Documents/report.pdf", "new report");
  testenv::writeFile(home / "Photos.2020/other", "taken");

  HistoryModel m(store, noHelper());
  m.restoreSession(str(m, 0, Role::sessionId));
  waitForRestore(m);
  EXPECT_EQ(m.message(), "Restored 2 items");
  EXPECT_EQ(testenv::readFile(home / "Documents/report (restored).pdf"), bytes);
  EXPECT_EQ(testenv::readFile(home / "Documents/report.pdf"), "new report");
  EXPECT_EQ(testenv::readFile(home / "Photos.2020 (restored)/x.jpg"), "jpeg");
  EXPECT_FALSE(std::filesystem::exists(*report.trashed));
}

TEST_F(HistoryModelTest, RestoreReportsFailuresWithTheLastReason) {
  // How the helper answers for the items set aside for it.
  enum Helper { unapproved, silent, putsBack };
  struct Case {
    const char* name;
    int good, gone, blocked;  // user items: restorable, emptied from the Trash, folder now a file
    int rootItems;            // helper items this process cannot move back
    Helper helper;
    int helperPuts;  // with putsBack: how many it reports as put back
    const char* message;
    bool taken = false;  // something lies at the helper items' places
  };
  const Case cases[] = {
      {"one that works", 1, 0, 0, 0, unapproved, 0, "Restored 1 item"},
      {"three of five", 3, 2, 0, 0, unapproved, 0, "Restored 3, 2 couldn't be"},
      {"one that is gone", 0, 1, 0, 0, unapproved, 0, "Couldn't restore: It's no longer in the Trash."},
      {"its folder is a file now", 0, 0, 1, 0, unapproved, 0, "Couldn't restore: Not a directory"},
      {"a helper item, no approval", 0, 0, 0, 1, unapproved, 0,
       "Couldn't restore: putting back what it removed needs admin access"},
      // Approved, it has the access: it did not answer.
      {"the helper does not answer", 0, 0, 0, 2, silent, 0, "Couldn't restore: the helper did not answer"},
      {"the helper puts back none, their places taken", 0, 0, 0, 2, putsBack, 0,
       "Couldn't restore: something is already in its place", true},
      {"the helper puts back none, their places free", 0, 0, 0, 2, putsBack, 0,
       "Couldn't restore: the helper could not put it back"},
      {"the helper puts back one of two", 1, 0, 0, 2, putsBack, 1, "Restored 2, 1 couldn't be"},
      {"the helper puts back all", 1, 0, 0, 2, putsBack, 2, "Restored 3 items"},
  };
  for (const Case& c : cases) {
    History local{std::nullopt};
    std::string dir = std::string(c.name) + "/";
    std::vector<History::Move> moves;
    for (int i = 0; i < c.good + c.gone + c.blocked; ++i)
      moves.push_back(trashed(dir + "in/" + std::to_string(i), "x"));
    local.record(moves, std::chrono::system_clock::now());
    for (int i = c.good; i < c.good + c.gone; ++i) std::filesystem::remove(*moves[size_t(i)].trashed);
    if (c.blocked) {
      std::filesystem::remove_all(home / (dir + "in"));
      testenv::writeFile(home / (dir + "in"), "a file where the folder was");
    }
    for (int i = 0; i < c.rootItems; ++i) {
      // The helper's copy lies outside any Trash of this user, so the user's own restore refuses it.
      std::string copy = home / (dir + "root-" + std::to_string(i));
      testenv::writeFile(copy, "root");
      const std::string place = home / (dir + "place-" + std::to_string(i));
      // Taken by a link to nothing: the helper puts nothing back over a link either.
      if (c.taken) std::filesystem::create_symlink(home / "nothing", place);
      local.recordRoot("OK\t" + place + "\t" + copy + "\n", std::chrono::system_clock::now() + std::chrono::minutes(5));
    }
    std::vector<HistoryEntry> sent;
    HistoryServices helper = noHelper();
    if (c.helper != unapproved) {
      helper.adminApproved = [] { return true; };
      helper.adminRestore = [&, c](const std::vector<HistoryEntry>& entries) -> std::optional<std::set<Uuid>> {
        sent = entries;
        if (c.helper == silent) return std::nullopt;
        std::set<Uuid> put;
        for (int i = 0; i < c.helperPuts; ++i) {
          local.markRestored(entries[size_t(i)].id, entries[size_t(i)].original);
          put.insert(entries[size_t(i)].id);
        }
        return put;
      };
    }
    HistoryModel m(local, helper);
    m.restore(local.entries());
    waitForRestore(m);
    EXPECT_EQ(m.message(), c.message) << c.name;
    // Only what the user could not move goes to the helper, in one call.
    EXPECT_EQ(int(sent.size()), c.helper == unapproved ? 0 : c.rootItems) << c.name;
    for (const auto& e : sent) EXPECT_TRUE(e.root.value_or(false)) << c.name;
  }
}

TEST_F(HistoryModelTest, ARestoreRunsToItsEndWhenItsPageCloses) {
  History::Move moved = trashed("closing/x.txt", "bytes");
  record({moved});
  auto* m = new HistoryModel(store, noHelper());
  m->restoreEntry(str(*m, itemRow(*m, moved.original), Role::entryId));
  delete m;
  QThreadPool::globalInstance()->waitForDone(60000);
  EXPECT_EQ(testenv::readFile(moved.original), "bytes");
  EXPECT_TRUE(store.entries()[0].restoredTo.has_value());
}

TEST_F(HistoryModelTest, TotalsLeaveOutRestoredAndOlderEntries) {
  auto now = std::chrono::system_clock::now();
  record({{"/old/a", std::nullopt, 5000}}, now - std::chrono::hours(24 * 40));
  History::Move recent = trashed("recent.bin", std::string(2000, 'r'));
  record({recent}, now);
  HistoryModel m(store, noHelper());
  EXPECT_EQ(m.weekFreed(), "2 KB freed");
  EXPECT_EQ(m.monthFreed(), "2 KB freed");
  m.restoreEntry(str(m, itemRow(m, recent.original), Role::entryId));
  waitForRestore(m);
  settle();
  EXPECT_EQ(m.weekFreed(), "0 bytes freed");
  EXPECT_EQ(m.monthFreed(), "0 bytes freed");
}

TEST(HistoryModelCalendar, WeekBeginsOnTheLocalesFirstDayAndMayBeginLastMonth) {
  struct Case {
    QLocale locale;
    QDate today;
    QDate week;
    QDate month;
  };
  const Case cases[] = {
      // Sunday first: Wednesday 2 October 2024 is in the week of Sunday 29 September.
      {QLocale(QLocale::English, QLocale::UnitedStates), {2024, 10, 2}, {2024, 9, 29}, {2024, 10, 1}},
      // Monday first: the same day's week begins on Monday 30 September.
      {QLocale(QLocale::German, QLocale::Germany), {2024, 10, 2}, {2024, 9, 30}, {2024, 10, 1}},
      // A Sunday is the first day of its own week only where weeks begin on Sunday.
      {QLocale(QLocale::English, QLocale::UnitedStates), {2024, 9, 15}, {2024, 9, 15}, {2024, 9, 1}},
      {QLocale(QLocale::German, QLocale::Germany), {2024, 9, 15}, {2024, 9, 9}, {2024, 9, 1}},
  };
  QLocale saved;
  for (const Case& c : cases) {
    QLocale::setDefault(c.locale);
    QDateTime now(c.today, QTime(15, 30));
    EXPECT_EQ(HistoryModel::weekStart(now), QDateTime(c.week, QTime(0, 0))) << c.today.toString().toStdString();
    EXPECT_EQ(HistoryModel::monthStart(now), QDateTime(c.month, QTime(0, 0)));
  }
  QLocale::setDefault(saved);
}

TEST(HistoryModelCalendar, SessionDatesAreAbbreviatedWithAShortTime) {
  struct Case {
    QLocale locale;
    const char* text;
  };
  const Case cases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), "Mar 5, 2024 at 3:04 PM"},
      {QLocale::c(), "5 Mar 2024 at 15:04"},  // its short time has seconds: not shown
  };
  QLocale saved;
  for (const Case& c : cases) {
    QLocale::setDefault(c.locale);
    EXPECT_EQ(HistoryModel::dateText(QDateTime(QDate(2024, 3, 5), QTime(15, 4, 59))), c.text);
  }
  QLocale::setDefault(saved);
}

}  // namespace

int main(int argc, char** argv) {
  testenv::app();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
