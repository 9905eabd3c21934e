#include "VantoroKit/Sleep/SleepModel.h"

#include <atomic>

#include <gtest/gtest.h>

#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

// Sources that read nothing of this machine: no power tool, no journal, no locks.
SleepModel::Sources offline() {
  SleepModel::Sources s;
  s.log = [] { return std::string(); };
  s.journal = [](double) { return std::vector<Journal::Entry>(); };
  s.charges = [] { return std::vector<ChargeHistory::Sample>(); };
  s.inhibitors = [] { return std::vector<SleepInhibitors::Inhibitor>(); };
  s.journalAccess = [] { return Journal::SystemAccess{}; };
  return s;
}

TEST(SleepModel, LoadPublishesTheNightAndHolders) {
  testenv::app();
  std::atomic<int> reads{0};
  SleepModel::Sources sources = offline();
  sources.log = [&] {
    ++reads;
    return testenv::readFile(VANTORO_FIXTURES "/Sleep/pmset-log.txt");
  };
  sources.now = [] { return SleepLog::parseDate("2025-10-30 19:00:00 +0100").value(); };
  sources.names = [](const std::string&) { return std::optional<std::string>(); };
  SleepModel model(sources);
  EXPECT_TRUE(model.loadedValue().isNull());
  model.load();
  model.load();  // ignored while reading
  ASSERT_TRUE(testenv::waitUntil([&] { return !model.loading(); }));
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(model.loadedValue().toDateTime().isValid());
  QVariantMap night = model.nightValue().toMap();
  EXPECT_EQ(night.value("chargeStart").toLongLong(), 82);
  EXPECT_TRUE(night.value("pluggedIn").toDateTime().isValid());
  QVariantList wakes = night.value("wakes").toList();
  ASSERT_EQ(wakes.size(), 5);
  EXPECT_EQ(wakes[0].toMap().value("title").toString(), "Wi-Fi or Bluetooth");
  EXPECT_TRUE(wakes[0].toMap().value("tip").toString().startsWith("To stop it on battery"));
  EXPECT_TRUE(wakes[2].toMap().value("tip").isNull());  // Spotlight has none
  // Only assertions of the last 24 hours: the evening before 19:00 the day before is out.
  QVariantList holders = model.holdersList();
  ASSERT_EQ(holders.size(), 3);
  EXPECT_EQ(holders[0].toMap().value("name").toString(), "Google Chrome Helper");
  EXPECT_TRUE(holders[0].toMap().value("screenOnly").toBool());
}

TEST(SleepModel, NoPowerToolMeansNothingToShow) {
  testenv::app();
  SleepModel model(offline());
  model.load();
  ASSERT_TRUE(testenv::waitUntil([&] { return !model.loadedValue().isNull(); }));
  EXPECT_TRUE(model.nightValue().isNull());
  EXPECT_TRUE(model.holdersList().isEmpty());
}

TEST(SleepModel, ReadsTheJournalAndTheLoginManagersLocks) {
  testenv::app();
  const double wake = 1761808360;  // the fixture's user wake, 07:12:40 UTC
  SleepModel::Sources sources = offline();
  double askedSince = 0;
  sources.journal = [&](double since) {
    askedSince = since;
    return Journal::parseExport(testenv::readFile(VANTORO_FIXTURES "/Sleep/journal-export.txt"));
  };
  sources.charges = [] { return ChargeHistory::read(VANTORO_FIXTURES "/Sleep/upower"); };
  sources.inhibitors = [&] {
    return std::vector<SleepInhibitors::Inhibitor>{{"sleep", "Backup Tool", "", "block", 1000, 10, wake - 60}};
  };
  sources.now = [&] { return wake + 3600; };
  SleepModel model(sources);
  model.load();
  ASSERT_TRUE(testenv::waitUntil([&] { return !model.loadedValue().isNull(); }));
  EXPECT_EQ(askedSince, wake + 3600 - SleepModel::kJournalSpan);
  QVariantMap night = model.nightValue().toMap();
  EXPECT_EQ(night.value("end").toDateTime().toSecsSinceEpoch(), static_cast<qint64>(wake));
  EXPECT_EQ(night.value("chargeStart").toLongLong(), 82);
  EXPECT_EQ(night.value("chargeEnd").toLongLong(), 75);
  EXPECT_TRUE(night.value("wakes").toList().isEmpty());
  QVariantList holders = model.holdersList();
  ASSERT_EQ(holders.size(), 1);
  EXPECT_EQ(holders[0].toMap().value("name").toString(), "Backup Tool");
  EXPECT_EQ(holders[0].toMap().value("seconds").toDouble(), 3600);
}

TEST(SleepModel, SaysWhoMayReadAJournalThisAccountCannot) {
  const QString lead = "Your account can't read the system journal, where sleeps and wakes are recorded.";
  const struct {
    Journal::SystemAccess access;
    QString note;
  } cases[] = {
      {{true, {"systemd-journal"}}, ""},
      {{false, {"systemd-journal"}}, lead + " Members of systemd-journal can read it."},
      {{false, {"systemd-journal", "adm"}}, lead + " Members of systemd-journal or adm can read it."},
      {{false, {"systemd-journal", "adm", "wheel"}}, lead + " Members of systemd-journal, adm or wheel can read it."},
      {{false, {}}, lead + " Only an administrator can read it."},
  };
  for (const auto& c : cases) EXPECT_EQ(SleepModel::noteFor(c.access), c.note);

  testenv::app();
  SleepModel::Sources sources = offline();
  sources.journalAccess = [] { return Journal::SystemAccess{false, {"systemd-journal", "adm"}}; };
  SleepModel model(sources);
  model.load();
  ASSERT_TRUE(testenv::waitUntil([&] { return !model.loadedValue().isNull(); }));
  EXPECT_EQ(model.journalNote(), lead + " Members of systemd-journal or adm can read it.");
}

}  // namespace
