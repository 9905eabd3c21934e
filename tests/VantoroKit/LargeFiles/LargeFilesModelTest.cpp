// The Large & Old Files model in a private home: its search over a finder
// that records what it is asked (the real one walks; see LargeFilesTest),
// the age filter over real files, and moves through the real Trash and the
// real mover onto a tmpfs of the test's own.
#include "VantoroKit/LargeFiles/LargeFilesModel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "VantoroKit/Components/FileItemList.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/LargeFiles/LargeMover.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/LargeFiles/Tmpfs.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono;

// Failures print texts, not UTF-16 units.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

FileItem item(const std::string& url, int64_t size) {
  FileItem f;
  f.url = url;
  f.size = size;
  return f;
}

// A finder that answers a fixed list, remembers its calls and can be held.
struct Finder {
  // The search runs on a thread of its own, so the call list needs a lock.
  std::mutex mu;
  std::vector<std::pair<std::string, int64_t>> calls;  // guarded by mu
  // Written by the tests without the lock, so change it only while no search runs.
  std::vector<FileItem> answer;
  // Atomic because the test thread flips it while the searching thread polls it.
  std::atomic<bool> hold{false};

  // The returned function keeps a pointer to this Finder. Declare the Finder before the model, as
  // the tests here do, so that it outlives the model.
  LargeFilesModel::Find find() {
    return [this](const std::string& root, int64_t min) {
      while (hold) std::this_thread::sleep_for(milliseconds(2));
      // Taken after the wait, so a held search neither blocks the lock nor shows up in the calls
      // until it is released.
      std::lock_guard<std::mutex> lock(mu);
      calls.emplace_back(root, min);
      return answer;
    };
  }
};

std::vector<std::string> urls(const LargeFilesModel& m) {
  std::vector<std::string> out;
  for (const auto& f : m.items()) out.push_back(f.url);
  return out;
}

// scan() returns while the search still runs, so results may be read only after this wait.
// ASSERT_TRUE leaves just the function it stands in, which is why these helpers return void.
void scanned(LargeFilesModel& m) {
  m.scan();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }));
}

// Trashing and moving both finish in the background; this waits until neither flag is up, so it
// serves after either.
void idle(LargeFilesModel& m) {
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.working() && !m.moving(); }));
}

void setModified(const std::string& path, system_clock::time_point when) {
  const auto ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  // UTIME_OMIT leaves the access time as it was, so the modification date is the only one a test
  // changes.
  const timespec times[2] = {{0, UTIME_OMIT}, {ns / 1000000000, ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// "2024-03-05T10:20:30Z"
std::string iso(system_clock::time_point t) {
  // The trailing Z means UTC, hence gmtime_r and not the local time. Fractions of a second are
  // lost, which is harmless for dates that lie days apart.
  const time_t secs = system_clock::to_time_t(t);
  tm parts{};
  gmtime_r(&secs, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Ticks the items with these paths.
void pick(LargeFilesModel& m, const std::set<std::string>& paths) {
  // Ticks go through the list object by item id. This only adds ticks: items ticked earlier stay
  // ticked until a test clears them.
  auto* list = static_cast<FileItemList*>(m.itemsObject());
  for (const auto& f : m.items())
    if (paths.count(f.url)) list->setSelected(f.id, true);
}

}  // namespace

TEST(LargeFilesModel, ScanListsLargestFirstAndKeepsEqualSizesInOrder) {
  testenv::TempHome home;
  testenv::app();
  Finder finder;
  finder.answer = {item("/a", 10), item("/b", 30), item("/c", 20), item("/d", 30), item("/e", 20)};
  LargeFilesModel m(finder.find(), nullptr);
  // The root defaults to the home folder, so the TempHome has to exist before the model is made.
  EXPECT_EQ(m.rootPath(), home.path());
  EXPECT_EQ(m.minMB(), 100.0);
  EXPECT_EQ(m.age(), FileAge::any);
  EXPECT_FALSE(m.hasStatus());

  scanned(m);
  // Equal sizes keep the finder's order: /b and /d both have 30, and /b was found first; the same
  // holds for /c and /e at 20.
  EXPECT_EQ(urls(m), (std::vector<std::string>{"/b", "/d", "/c", "/e", "/a"}));
  EXPECT_FALSE(m.hasStatus());
  ASSERT_EQ(finder.calls.size(), 1u);
  // The setting is in units of 1,048,576 bytes: 100 of them make 104,857,600.
  EXPECT_EQ(finder.calls[0], (std::pair<std::string, int64_t>{home.path(), 104857600}));
  // No age filter: no date is read, so that phase never began.
  EXPECT_EQ(m.counter()->snapshot().phase, "Looking for large files");
  // The total covers ticked items only, and a search ticks nothing. With /b and /c ticked below it
  // is 30 + 20 = 50.
  EXPECT_EQ(m.total(), 0);
  pick(m, {"/b", "/c"});
  EXPECT_EQ(m.total(), 50);

  // Settings take effect at the next search only.
  m.setMinMB(1024);
  m.setAgeDays(90);  // no such filter: ignored
  EXPECT_EQ(m.age(), FileAge::any);
  EXPECT_EQ(m.items().size(), 5u);
  finder.answer.clear();
  scanned(m);
  // The new minimum reaches the finder now: 1024 × 1,048,576 = 1,073,741,824 bytes.
  EXPECT_EQ(finder.calls.back().second, int64_t(1024) << 20);
  EXPECT_TRUE(m.items().empty());
  EXPECT_EQ(m.status(), "Nothing found");
}

TEST(LargeFilesModel, ACloudFolderIsNotSearched) {
  testenv::TempHome home;
  testenv::app();
  fs::create_directories(home / "Dropbox/Videos");  // cloud folders are found once per home
  Finder finder;
  finder.answer = {item("/a", 10)};
  LargeFilesModel m(finder.find(), nullptr);
  // A normal search first, so that the list has an item to lose when the cloud folder is refused.
  scanned(m);
  ASSERT_EQ(m.items().size(), 1u);
  m.setRoot(QString::fromStdString(home / "Dropbox/Videos"));
  int scanning = 0;
  // Connected after the first search, so it counts only what the refused one does.
  QObject::connect(&m, &LargeFilesModel::scanningChanged, [&] { ++scanning; });
  m.scan();
  // The refusal happens inside scan() itself: the scanning flag never changes and the finder is
  // not called, so there is nothing to wait for.
  EXPECT_EQ(scanning, 0);
  EXPECT_TRUE(m.items().empty());
  EXPECT_EQ(m.status(), "Cloud-synced folder: not scanned");
  EXPECT_EQ(finder.calls.size(), 1u);
}

// With an age filter, files whose last use lies before the cut-off stay:
// old by modification, unknown (no date at all); a file opened lately
// through a desktop app (the recently-used list) goes, as does a new one.
TEST(LargeFilesModel, AgeFilterKeepsFilesUnusedSinceTheCutOff) {
  testenv::TempHome home;
  testenv::app();
  const auto now = system_clock::now();
  const std::string old = home / "old.iso", fresh = home / "fresh.iso", opened = home / "opened.iso";
  for (const auto& p : {old, fresh, opened}) testenv::writeFile(p, "x");
  // 800 days lies beyond the two-year cut-off of 730 days, and 100 days lies within even the
  // six-month one of 180. The file in `opened` is as old as `old` by modification; only its visit
  // ten days ago, listed below, saves it from counting as unused.
  setModified(old, now - hours(24 * 800));
  setModified(opened, now - hours(24 * 800));
  setModified(fresh, now - hours(24 * 100));
  testenv::writeFile(home / ".local/share/recently-used.xbel", "<xbel version=\"1.0\"><bookmark href=\"file://" +
                                                                   opened + "\" visited=\"" +
                                                                   iso(now - hours(24 * 10)) + "\"/></xbel>");
  Finder finder;
  finder.answer = {item(old, 5), item(fresh, 6), item(opened, 7), item(home / "vanished.iso", 8)};
  LargeFilesModel m(finder.find(), nullptr);
  m.setAge(FileAge::years2);
  scanned(m);
  // Still largest first after filtering: the vanished file has 8, the old one 5.
  EXPECT_EQ(urls(m), (std::vector<std::string>{home / "vanished.iso", old}));
  const auto s = m.counter()->snapshot();
  EXPECT_EQ(s.phase, "Checking when each was last used");
  // One step for each file found, including the two that the filter then drops.
  EXPECT_EQ(s.steps, 4);
  EXPECT_EQ(s.done, 4);

  // The shorter cut-off changes nothing here, since no file's last use falls between 180 and 730
  // days ago.
  m.setAge(FileAge::months6);
  scanned(m);
  EXPECT_EQ(urls(m), (std::vector<std::string>{home / "vanished.iso", old}));
  m.setAge(FileAge::any);
  scanned(m);
  EXPECT_EQ(m.items().size(), 4u);
}

TEST(LargeFilesModel, TrashMovesTheTickedFilesAndCountsTheRefused) {
  testenv::TempHome home;
  testenv::app();
  const std::string a = home / "a.bin", cloud = home / "Dropbox/b.bin", c = home / "c.bin";
  testenv::writeFile(a, std::string(3000, 'a'));
  testenv::writeFile(cloud, std::string(2000, 'b'));
  testenv::writeFile(c, std::string(1000, 'c'));
  Finder finder;
  // The listed sizes are a thousand times the real ones, which shows that the "3 MB" in the status
  // comes from the list and not from the disk.
  finder.answer = {item(a, 3000000), item(cloud, 2000000), item(c, 1000000)};
  LargeFilesModel m(finder.find(), nullptr);
  scanned(m);
  pick(m, {a, cloud});
  m.trashSelected();
  EXPECT_TRUE(m.working());
  idle(m);
  // The refused file stays listed and ticked.
  EXPECT_EQ(urls(m), (std::vector<std::string>{cloud, c}));
  EXPECT_TRUE(m.items()[0].selected);
  // Only the moved file counts towards the size: 3,000,000 bytes read as 3 MB, in decimal units.
  // The file in the cloud folder is the one skipped.
  EXPECT_EQ(m.status(), "Moved 3 MB to the Trash · 1 skipped");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(cloud));
}

TEST(LargeFilesModel, MoveToAnotherDriveOrSayWhyNot) {
  testenv::TempHome home;
  testenv::app();
  // Each tmpfs is a filesystem of its own, so moving there from the home crosses devices. The
  // second is too small for the two files ticked below.
  testenv::Tmpfs drive("size=16m");
  SKIP_WITHOUT(drive);
  testenv::Tmpfs tiny("size=1m");
  const std::string a = home / "Videos/a.mkv", b = home / "Videos/b.mkv", c = home / "Videos/c.mkv";
  testenv::writeFile(a, std::string(2 << 20, 'a'));
  testenv::writeFile(b, std::string(1 << 20, 'b'));
  testenv::writeFile(c, std::string(1000, 'c'));
  Finder finder;
  finder.answer = {item(a, 2 << 20), item(b, 1 << 20), item(c, 4096)};
  LargeFilesModel m(finder.find(), nullptr);
  scanned(m);
  QStringList refusals;
  QObject::connect(&m, &LargeFilesModel::refused, [&](const QString& text) { refusals << text; });
  int working = 0;
  QObject::connect(&m, &LargeFilesModel::workingChanged, [&] { ++working; });

  m.move(QString::fromStdString(drive.path()));  // nothing ticked: nothing happens
  EXPECT_FALSE(m.hasStatus());
  pick(m, {a, b});

  // Refused before anything starts.
  m.move(QString::fromStdString(home / "Videos"));
  EXPECT_EQ(m.status(), "Some files are already in that folder");
  EXPECT_EQ(refusals, QStringList{"Some files are already in that folder"});
  // This refusal comes before move() returns, without the working flag ever changing, so no idle()
  // is needed. It is told twice, as the status and through the refused signal.
  EXPECT_EQ(working, 0);

  if (tiny.mounted()) {
    m.move(QString::fromStdString(tiny.path()));
    idle(m);
    // The ticked files need 2,097,152 + 1,048,576 = 3,145,728 bytes, shown as 3.1 MB; c is
    // unticked and adds nothing.
    const QString full = QString::fromStdString("Not enough space on " + LargeMover::placeName(tiny.path()) +
                                                ": needs 3.1 MB, 1 MB free");
    EXPECT_EQ(m.status(), full);
    EXPECT_EQ(refusals.last(), full);
    // A move refused for lack of space takes nothing off the list, so a and b are still ticked for
    // the next attempt.
    EXPECT_EQ(m.items().size(), 3u);
  }

  m.move(QString::fromStdString(drive.path()));
  EXPECT_TRUE(m.working());
  idle(m);
  EXPECT_EQ(urls(m), std::vector<std::string>{c});
  EXPECT_EQ(m.status(), QString::fromStdString("Moved 2 files (3.1 MB) to " + LargeMover::placeName(drive.path())));
  EXPECT_EQ(testenv::readFile(drive / "a.mkv"), std::string(2 << 20, 'a'));
  const auto s = m.counter()->snapshot();
  EXPECT_EQ(s.phase, "Moving to " + LargeMover::placeName(drive.path()));
  // The counter belongs to the last move alone: 3 << 20 is 3,145,728 bytes, expected and done,
  // with nothing left over from the refused attempts.
  EXPECT_EQ(s.expectedBytes, 3 << 20);
  EXPECT_EQ(s.bytes, 3 << 20);
  EXPECT_EQ(s.files, 2);
}

// Free space equal to what the move needs is enough; one byte short is not.
TEST(LargeFilesModel, EqualFreeSpaceIsEnough) {
  testenv::TempHome home;
  testenv::app();
  testenv::Tmpfs drive("size=1m");
  SKIP_WITHOUT(drive);
  const FS::VolumeStats stats = FS::volumeStats(drive.path());
  // The larger of the two figures is taken as the limit; one file is made exactly that big and the
  // other a byte bigger.
  const int64_t free = std::max(stats.free, stats.available);
  ASSERT_GT(free, 1);
  const std::string fits = home / "fits.bin", over = home / "over.bin";
  testenv::writeFile(fits, std::string(free, 'f'));
  testenv::writeFile(over, std::string(free + 1, 'o'));
  Finder finder;
  finder.answer = {item(fits, free), item(over, free + 1)};
  LargeFilesModel m(finder.find(), nullptr);
  scanned(m);

  // The file that is too big goes first. Its refusal leaves the drive empty, so the free space
  // measured above still holds for the one that fits.
  pick(m, {over});
  m.move(QString::fromStdString(drive.path()));
  idle(m);
  EXPECT_TRUE(m.status().startsWith("Not enough space on ")) << m.status().toStdString();
  EXPECT_EQ(m.items().size(), 2u);

  // A refused file stays ticked and pick() only adds, so without this the next move would ask for
  // both files and be refused too.
  for (const auto& f : m.items())
    if (f.url == over) static_cast<FileItemList*>(m.itemsObject())->setSelected(f.id, false);
  pick(m, {fits});
  m.move(QString::fromStdString(drive.path()));
  idle(m);
  EXPECT_EQ(urls(m), std::vector<std::string>{over});
  EXPECT_EQ(testenv::readFile(drive / "fits.bin"), std::string(free, 'f'));
}

TEST(LargeFilesModel, PruneWaitsForIdleAndDropsMissingFiles) {
  testenv::TempHome home;
  testenv::app();
  const std::string a = home / "a.bin";
  testenv::writeFile(a, "a");
  Finder finder;
  // b.bin is listed but never created, which makes it the one missing file.
  finder.answer = {item(a, 10), item(home / "b.bin", 5)};
  LargeFilesModel m(finder.find(), nullptr);
  scanned(m);
  EXPECT_EQ(m.missing(), std::set<std::string>{home / "b.bin"});
  // Connected after the first search, so the counts start from a list that is already filled.
  int changes = 0, resets = 0;
  auto* list = static_cast<FileItemList*>(m.itemsObject());
  QObject::connect(list, &FileItemList::countChanged, [&] { ++changes; });
  QObject::connect(list, &QAbstractItemModel::modelReset, [&] { ++resets; });
  // A path that is not in the list removes nothing and sends no signal.
  m.prune({home / "elsewhere"});
  EXPECT_EQ(changes, 0);

  // Not while a search runs: what it lists comes after.
  finder.hold = true;
  // With the finder held, this search cannot end before the prune below, so the two are sure to
  // overlap.
  m.scan();
  m.prune({home / "b.bin"});
  finder.hold = false;
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }));
  // The finder answers with b.bin again, and the earlier prune is not applied to the new list.
  // Asking again once idle removes it.
  EXPECT_EQ(m.items().size(), 2u);
  m.prune(m.missing());
  EXPECT_EQ(urls(m), std::vector<std::string>{a});
  EXPECT_EQ(changes, 3);  // emptied, refilled, pruned
  EXPECT_EQ(resets, 2);   // the searches only: the pruned row was removed alone
}
