// Auto Clean end to end in a temporary home: the junk fixture, a Trash with
// records 29 and 31 days old, and Downloads holding a link to a big folder.
// The clock is moved, never the files' dates.
#include "VantoroKit/AutoClean/AutoClean.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>

#include "Platform/Files/Trash.h"
#include "Platform/Services/NotificationCenter.h"
#include "Platform/Services/Settings.h"
#include "Platform/Text/ByteCountFormatter.h"
#include "Platform/Text/Calendar.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/Junk/JunkScanner.h"
#include "VantoroKit/Junk/SafeJunk.h"
#include "VantoroKit/Widget/WidgetFeed.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/AutoClean/TrashRecords.h"
#include "tests/VantoroKit/Junk/JunkHome.h"
#include "tests/VantoroKit/ModelSettle.h"
#include "tests/VantoroKit/ModelTestSupport.h"

// posix_spawn takes the child's environment as an argument, and POSIX leaves it to the program to
// declare this variable itself.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testenv::writeFile;

// Clock values in these tests are seconds as doubles, so day offsets are multiplied by this.
constexpr double kDay = 86400;

// Makes the Trash item a folder with one file in it, so its size has to come from its contents and
// a test can name a path inside the item. The record carries the deletion time, which is how an
// item gets an age without touching file dates.
void trashed(const std::string& name, double deleted, int blocks) {
  junkhome::blocks(Trash::homeTrash() + "/files/" + name + "/data", blocks);
  testenv::trashRecord(name, deleted);
}

// Compares by last path component only, so the order of a plan does not matter and equal names
// from different folders merge into one.
std::set<std::string> names(const std::vector<FileItem>& items) {
  std::set<std::string> out;
  for (const FileItem& f : items) out.insert(fs::path(f.url).filename().string());
  return out;
}

// Counts "vantoroDidClean" while it lives.
struct CleanPosts {
  // Atomic, so the count holds whichever thread delivers the notification. It is declared before
  // the token because members are initialised in this order and the observer uses it.
  std::atomic<int> count{0};
  // The observer captures `this`, so the object has to stay at one address while it is registered.
  NotificationCenter::Token token =
      NotificationCenter::observe(kVantoroDidClean, std::function<void()>([this] { ++count; }));
  // Unregisters before the members die; a later post would otherwise increment a count that no
  // longer exists.
  ~CleanPosts() { NotificationCenter::remove(token); }
};

// The home of these tests, with the clock `ahead` days after the files were made.
struct Home {
  // As the first member it is built before the constructor body runs, so the fixture files and
  // Trash records land in the temporary home.
  testenv::TempHome home;
  double now = 0;

  // The default of 100 days lies beyond the 90-day default for Downloads, so files made a moment
  // ago already count as old there.
  explicit Home(double ahead = 100) {
    junkhome::build(home.path());
    // Read after the fixture is built, so the files are at least `ahead` days old by this clock.
    now = testenv::wallNow() + ahead * kDay;
    // 29 and 31 days lie on either side of the default limit of 30, so one item stays and the
    // other goes.
    trashed("kept29", now - 29 * kDay, 3);
    trashed("gone31", now - 31 * kDay, 4);
    junkhome::blocks(home / "Big/movie.mkv", 256);  // 1 MiB the link must not count or move
    fs::create_symlink(home / "Big", home / "Downloads/bigLink");
  }
  std::string operator/(const std::string& rel) const { return home / rel; }
  // Replaces just the clock and leaves the other sources at their defaults. The lambda holds a
  // copy of the time, so it does not depend on this object, and each read gives the same value.
  AutoClean::Sources sources() const {
    AutoClean::Sources s;
    s.now = [t = now] { return t; };
    return s;
  }
};

Settings& settings() { return Settings::standard(); }

// Returns void because ASSERT_TRUE needs that. A timeout leaves this helper but not the calling
// test, whose later checks still run.
void runAndWait(AutoClean& ac) {
  bool done = false;
  ac.run(true, [&] { done = true; });
  ASSERT_TRUE(testenv::waitUntil([&] { return done; }, 60000));
}

// Starts the helper program in "hold" mode and returns its pid, or -1 if it could not be started.
// The helper creates `ready` after it has taken the lock, so the file's existence means the lock
// is held. Each call needs a path that does not exist yet, and the caller has to kill and reap the
// process.
pid_t holdLock(const std::string& ready) {
  const std::string lock = AutoClean::lockPath();
  // posix_spawn wants non-const pointers and a null at the end. The path is kept in a named string
  // so that its pointer stays valid through the call; the helper reads its mode from the second
  // element.
  std::vector<char*> argv{const_cast<char*>("lock_racer"), const_cast<char*>("hold"), const_cast<char*>(lock.c_str()),
                          const_cast<char*>(ready.c_str()), nullptr};
  pid_t pid = -1;
  // The result is an error number, not -1 with errno, so 0 is the one value that means success.
  if (::posix_spawn(&pid, LOCK_RACER, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  for (int i = 0; i < 60'000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pid;
}

}  // namespace

TEST(AutoClean, SettingsClampTheDayCountsAndReadOddValuesAsDefaults) {
  testenv::TempHome home;
  // Nothing is stored yet, so these are the defaults: junk on, Trash and Downloads off.
  AutoClean::Settings s = AutoClean::Settings::load(settings());
  EXPECT_TRUE(s.junk);
  EXPECT_FALSE(s.trash);
  EXPECT_EQ(s.trashDays, 30);
  EXPECT_FALSE(s.downloads);
  EXPECT_EQ(s.downloadsDays, 90);

  // Each row gives two stored values and the two day counts read back. The limits are 1 to 365 for
  // the Trash and 7 to 730 for Downloads: 400 becomes 365 and 1000 becomes 730. A whole double
  // such as 21.0 is accepted, but the text "12" gives 30 and not 12, and `true` gives 90 and not a
  // clamped 1.
  struct Case {
    SettingsValue trashDays, downloadsDays;
    int64_t trash, downloads;
  } cases[] = {
      {{int64_t{0}}, {int64_t{0}}, 1, 7},
      {{int64_t{-5}}, {int64_t{-5}}, 1, 7},
      {{int64_t{400}}, {int64_t{1000}}, 365, 730},
      {{int64_t{45}}, {int64_t{120}}, 45, 120},
      {{21.0}, {60.0}, 21, 60},
      {{std::string("12")}, {true}, 30, 90},  // not integers: the defaults
  };
  for (const Case& c : cases) {
    settings().set(AutoClean::kEmptyTrashDays, c.trashDays);
    settings().set(AutoClean::kDownloadsDays, c.downloadsDays);
    s = AutoClean::Settings::load(settings());
    EXPECT_EQ(s.trashDays, c.trash);
    EXPECT_EQ(s.downloadsDays, c.downloads);
  }
  // Text is not a boolean, so the default of true holds; a stored `false` is what switches the
  // junk off.
  settings().set(AutoClean::kJunk, std::string("no"));
  EXPECT_TRUE(AutoClean::Settings::load(settings()).junk);
  settings().set(AutoClean::kJunk, false);
  EXPECT_FALSE(AutoClean::Settings::load(settings()).junk);
}

TEST(AutoClean, RunCleansWhatIsOldAndRecordsTheOutcome) {
  Home h;
  // Junk is on by default, so with these two switches the run goes through its three kinds of
  // cleaning.
  settings().set(AutoClean::kEmptyTrash, true);
  settings().set(AutoClean::kDownloads, true);
  // The plan as the run will see it: the safe junk, the Trash items older
  // than 30 days, and every Downloads child (added 100 days "ago").
  const AutoClean::Plan plan =
      AutoClean::plan(AutoClean::Settings::load(settings()), h.now, [] { return JunkScanner::scan(); });
  // Keeps the sums below from agreeing merely because the fixture gave next to nothing.
  ASSERT_GT(plan.junk.size(), 5u);
  EXPECT_EQ(names(plan.trash), (std::set<std::string>{"gone31", "old-report.pdf"}));
  EXPECT_EQ(names(plan.downloads), (std::set<std::string>{"Setup.DMG", "tool.XIP", "archive.zip", "source.tar.gz",
                                                          "photos.7z", "nested", "bigLink"}));
  // Works out the freed bytes independently of the run. A path found in both lists is added once,
  // because it can be moved only once; `moved` later serves as the expected content of the
  // history.
  int64_t expected = 0;
  std::set<std::string> moved;
  for (const auto* list : {&plan.junk, &plan.downloads})
    for (const FileItem& f : *list)
      if (moved.insert(f.url).second) expected += f.size;  // installers are junk and downloads both
  for (const FileItem& f : plan.trash) expected += f.size;
  for (const FileItem& f : plan.downloads)
    if (f.url == h / "Downloads/bigLink") {
      // The link counts as 0 bytes; following it would add the 1,048,576 bytes of the movie. The
      // name check above already proved that the link is in the plan.
      EXPECT_EQ(f.size, 0);
    }

  int ticks = 0;
  AutoClean::Sources sources = h.sources();
  // The first read gives h.now, the second h.now + 0.001 and so on, so comparing two stored times
  // shows which was read first. The steps are far too small to move an item across a day limit.
  sources.now = [&] { return h.now + 0.001 * ticks++; };  // each read of the clock a little later
  AutoClean ac(sources);
  ac.computePreview();
  ASSERT_TRUE(testenv::waitUntil([&] { return !ac.previewing(); }, 60000));
  EXPECT_EQ(ac.preview(), plan.total());

  // Created after the preview, so it counts what is posted from the run onwards.
  CleanPosts posts;
  runAndWait(ac);
  EXPECT_FALSE(ac.running());
  // The previewed size described files that are now gone, so a finished run leaves no preview
  // behind.
  EXPECT_FALSE(ac.preview());
  EXPECT_GE(ac.revision(), 1);

  // The fallback of -1 tells a missing key from a stored 0.
  const int64_t freed = settings().getInt(AutoClean::kLastFreed, -1);
  EXPECT_EQ(freed, expected);
  EXPECT_EQ(settings().getInt(WidgetFeed::kLastFreed, -1), expected);
  EXPECT_TRUE(settings().getBool(AutoClean::kRanOnce, false));
  // "autoClean.lastRun" is written first, then the widget's time with the clock read again.
  const double lastRun = settings().getDouble(AutoClean::kLastRun, 0);
  EXPECT_GT(lastRun, h.now);
  EXPECT_GT(settings().getDouble(WidgetFeed::kLastClean, 0), lastRun);
  ASSERT_TRUE(ac.message());
  EXPECT_EQ(ac.message()->toStdString(),
            "Freed " + ByteCountFormatter::string(expected, ByteCountFormatter::Style::file, false));

  // The old Trash items are gone with their records; the younger one stays.
  const std::string trash = Trash::homeTrash();
  EXPECT_FALSE(fs::exists(trash + "/files/gone31"));
  EXPECT_FALSE(fs::exists(trash + "/info/gone31.trashinfo"));
  EXPECT_FALSE(fs::exists(trash + "/files/old-report.pdf"));
  EXPECT_TRUE(fs::exists(trash + "/files/kept29/data"));
  EXPECT_TRUE(fs::exists(trash + "/info/kept29.trashinfo"));
  // Only the link moved; the big folder it points at is untouched.
  EXPECT_FALSE(fs::exists(fs::symlink_status(h / "Downloads/bigLink")));
  EXPECT_EQ(fs::file_size(h / "Big/movie.mkv"), 256u * 4096);
  EXPECT_TRUE(fs::is_symlink(trash + "/files/bigLink"));

  // One history session under "Auto Clean" lists what moved, not what was deleted.
  History::shared().flush();
  const auto sessions = History::shared().sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].source, std::optional<std::string>("Auto Clean"));
  std::set<std::string> recorded;
  for (const HistoryEntry& e : sessions[0].items) recorded.insert(e.original);
  EXPECT_EQ(recorded, moved);
  // The notification may arrive after the run's own callback, so this waits for it instead of
  // reading the count once.
  EXPECT_TRUE(testenv::waitUntil([&] { return posts.count > 0; }));
}

TEST(AutoClean, ATrashOnlyRunPostsNothingAndAllOffCleansNothing) {
  Home h;
  // Downloads is off by default, so the Trash is the one part left. Its items are deleted and not
  // moved, which is why the run leaves no history session and no post.
  settings().set(AutoClean::kJunk, false);
  settings().set(AutoClean::kEmptyTrash, true);
  AutoClean ac(h.sources());
  CleanPosts posts;
  runAndWait(ac);
  EXPECT_FALSE(fs::exists(Trash::homeTrash() + "/files/gone31"));
  EXPECT_TRUE(fs::exists(Trash::homeTrash() + "/files/kept29"));
  History::shared().flush();
  EXPECT_TRUE(History::shared().sessions().empty());
  testenv::settle();  // a post queued for the main thread would arrive meanwhile
  EXPECT_EQ(posts.count, 0);

  // All three off: nothing scanned or removed, and the schedule still moves on.
  settings().set(AutoClean::kEmptyTrash, false);
  // The first run stored the same fixed time. Without this removal the check of the last run below
  // would pass on that leftover value.
  settings().remove(AutoClean::kLastRun);
  AutoClean::Sources sources = h.sources();
  // Fails the test if it is called at all, which shows that the switch is consulted before the
  // scan and not after it.
  sources.junk = [] {
    ADD_FAILURE() << "scanned with the junk switch off";
    return std::vector<JunkCategory>{};
  };
  AutoClean off(sources);
  runAndWait(off);
  EXPECT_EQ(off.message(), std::optional<QString>("Nothing to clean"));
  EXPECT_EQ(settings().getDouble(AutoClean::kLastRun, 0), h.now);
  // The 0 replaces the amount stored by the first run, so a run with nothing to do still records
  // its outcome.
  EXPECT_EQ(settings().getInt(AutoClean::kLastFreed, -1), 0);
  EXPECT_TRUE(fs::exists(Trash::homeTrash() + "/files/kept29"));
  EXPECT_TRUE(fs::exists(h / "Downloads/Setup.DMG"));
}

// Only items lying directly in the Trash are deleted: a plan that names
// anything else leaves it where it is. A Trash item that is a link to a
// folder of the home goes; the folder and its files stay.
TEST(AutoClean, ExecuteDeletesOnlyItemsDirectlyInTheTrash) {
  Home h;
  const std::string trash = AutoClean::trashFolder();
  writeFile(h / "Projects/notes.txt", "mine");
  // The Trash item is itself a link, so deleting it has to remove the link without descending into
  // the folder behind it.
  fs::create_directory_symlink(h / "Projects", trash + "/projectsLink");
  testenv::trashRecord("projectsLink", h.now - 31 * kDay);
  writeFile(h / "Documents/report.pdf", "report");
  // The sibling folder's path begins with the Trash folder's own text, so a bare prefix comparison
  // would take this file for a Trash item.
  writeFile(trash + "2/other", "beside the Trash");
  settings().set(AutoClean::kJunk, false);
  settings().set(AutoClean::kEmptyTrash, true);
  AutoClean::Plan plan = AutoClean::plan(AutoClean::Settings::load(settings()), h.now, {});
  EXPECT_EQ(names(plan.trash), (std::set<std::string>{"gone31", "old-report.pdf", "projectsLink"}));

  // Summed before the foreign paths are added. Each of those claims 1000 bytes, so counting even
  // one as freed would make the result differ from this sum.
  int64_t inTrash = 0;
  for (const FileItem& f : plan.trash) inTrash += f.size;
  // The third path starts with the Trash folder's text, but its four steps up lead back to the
  // home and so to the same report as the first. The second is truly below the Trash, yet inside
  // an item and not directly in the folder.
  const struct {
    const char* name;
    std::string url;
  } outside[] = {
      {"a file of the home", h / "Documents/report.pdf"},
      {"a file inside a Trash item", trash + "/kept29/data"},
      {"a way out of the Trash", trash + "/../../../../Documents/report.pdf"},
      {"a folder whose name begins like the Trash's", trash + "2/other"},
      {"the Trash folder itself", trash},
  };
  for (const auto& o : outside) {
    FileItem f;
    f.url = o.url;
    f.size = 1000;
    plan.trash.push_back(f);
  }
  EXPECT_EQ(AutoClean::execute(plan), inTrash);

  for (const auto& o : outside) EXPECT_TRUE(fs::exists(o.url)) << o.name;
  EXPECT_EQ(testenv::readFile(h / "Documents/report.pdf"), "report");
  EXPECT_TRUE(fs::exists(trash + "/kept29/data"));
  EXPECT_FALSE(fs::exists(trash + "/gone31"));
  // The link went with its record; what it pointed at is untouched.
  EXPECT_FALSE(fs::exists(fs::symlink_status(trash + "/projectsLink")));
  // The record has to go with the item, or it would describe something that is no longer in the
  // Trash.
  EXPECT_FALSE(fs::exists(Trash::homeTrash() + "/info/projectsLink.trashinfo"));
  EXPECT_EQ(testenv::readFile(h / "Projects/notes.txt"), "mine");
}

TEST(AutoClean, StoredDayCountsBelowTheRangeDeleteNothingFresh) {
  testenv::TempHome home;
  const double now = testenv::wallNow();
  // Deleted 3600 seconds ago, well under the one day that a stored 0 or -5 is raised to. Taken
  // literally, 0 days would make both this item and the new download old enough to go.
  trashed("hourOld", now - 3600, 1);
  writeFile(home / "Downloads/fresh.zip", "z");
  settings().set(AutoClean::kJunk, false);
  settings().set(AutoClean::kEmptyTrash, true);
  settings().set(AutoClean::kDownloads, true);
  for (int64_t days : {0, -5}) {
    settings().set(AutoClean::kEmptyTrashDays, days);
    settings().set(AutoClean::kDownloadsDays, days);
    // Uses the default sources, so ages are measured against the real clock.
    AutoClean ac;
    runAndWait(ac);
    EXPECT_EQ(ac.message(), std::optional<QString>("Nothing to clean")) << days;
    EXPECT_TRUE(fs::exists(Trash::homeTrash() + "/files/hourOld")) << days;
    EXPECT_TRUE(fs::exists(home / "Downloads/fresh.zip")) << days;
  }
}

TEST(AutoClean, ARunWhileAnotherProcessHoldsTheLockChangesNothing) {
  Home h;
  settings().set(AutoClean::kEmptyTrash, true);
  settings().set(AutoClean::kDownloads, true);
  AutoClean ac(h.sources());
  ac.computePreview();
  // The preview has to be finished before the lock is taken, so that there is a value the blocked
  // run could wrongly clear.
  ASSERT_TRUE(testenv::waitUntil([&] { return !ac.previewing(); }, 60000));
  const auto preview = ac.preview();
  ASSERT_TRUE(preview);
  // Comparing the whole file catches a change to any stored key, not just the ones this test knows
  // by name.
  const std::string before = testenv::readFile(settings().path());

  pid_t holder = holdLock(h / "ready");
  // A pid of -1 must not reach the kill below, where it would signal every process this user may
  // signal.
  ASSERT_GT(holder, 0);
  std::vector<bool> seen;
  // Notes the state at each change, which shows that a blocked run still enters and leaves the
  // running state, so a page bound to it does not stay busy.
  QObject::connect(&ac, &AutoClean::runningChanged, [&] { seen.push_back(ac.running()); });
  runAndWait(ac);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);

  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  EXPECT_FALSE(ac.message());
  EXPECT_EQ(ac.preview(), preview);
  EXPECT_EQ(testenv::readFile(settings().path()), before);
  EXPECT_TRUE(fs::exists(Trash::homeTrash() + "/files/gone31"));
  EXPECT_TRUE(fs::is_symlink(h / "Downloads/bigLink"));

  // The one-click clean gives 0 and still tells the widget.
  int fed = 0;
  AutoClean::Sources sources = h.sources();
  sources.feedWidget = [&] { ++fed; };
  AutoClean oneClick(sources);
  // Needs its own marker name: "ready" still exists from the first helper, and the wait would end
  // before this one holds the lock.
  holder = holdLock(h / "ready2");
  std::optional<int64_t> freed;
  oneClick.cleanSafeJunk([&](int64_t n) { freed = n; });
  ASSERT_TRUE(testenv::waitUntil([&] { return freed.has_value(); }, 60000));
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(fed, 1);
  // Unlike the blocked run above, which left the settings untouched, the one-click clean stores
  // its 0 and the time for the widget.
  EXPECT_EQ(settings().getInt(WidgetFeed::kLastFreed, -1), 0);
  EXPECT_EQ(settings().getDouble(WidgetFeed::kLastClean, 0), h.now);
}

TEST(AutoClean, OneClickCleansTheSafeJunkWhateverTheSwitches) {
  Home h;
  settings().set(AutoClean::kJunk, false);
  settings().set(AutoClean::kEmptyTrash, true);
  // Scanned beforehand, since the clean moves these files away. The result gives both the expected
  // bytes and the expected number of history entries.
  const std::vector<FileItem> safe = SafeJunk::items(JunkScanner::scan());
  int64_t expected = 0;
  for (const FileItem& f : safe) expected += f.size;
  int fed = 0;
  AutoClean::Sources sources = h.sources();
  sources.feedWidget = [&] { ++fed; };
  AutoClean ac(sources);
  std::optional<int64_t> freed;
  ac.cleanSafeJunk([&](int64_t n) { freed = n; });
  // The running state is set before the call returns, so a second click cannot slip in between.
  EXPECT_TRUE(ac.running());
  ASSERT_TRUE(testenv::waitUntil([&] { return freed.has_value(); }, 60000));
  EXPECT_FALSE(ac.running());
  EXPECT_EQ(freed, expected);
  EXPECT_EQ(fed, 1);
  EXPECT_EQ(settings().getInt(WidgetFeed::kLastFreed, -1), expected);
  // A one-click clean leaves the schedule's keys alone, so it neither counts as the first run nor
  // postpones the next one.
  EXPECT_FALSE(settings().contains(AutoClean::kRanOnce));
  EXPECT_FALSE(settings().contains(AutoClean::kLastRun));
  EXPECT_FALSE(ac.message());
  EXPECT_TRUE(fs::exists(Trash::homeTrash() + "/files/gone31"));  // the Trash switch is not consulted
  History::shared().flush();
  const auto sessions = History::shared().sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].source, std::optional<std::string>("Auto Clean"));
  EXPECT_EQ(sessions[0].items.size(), safe.size());
}

TEST(AutoClean, OneCleanAtATimeInAProcess) {
  testenv::TempHome home;
  // Each junk scan waits until its gate opens.
  std::vector<std::promise<void>> gates(2);
  std::vector<std::shared_future<void>> opened{gates[0].get_future().share(), gates[1].get_future().share()};
  // Atomic because the scan runs on another thread: run() returns while the scan still waits at
  // its gate.
  std::atomic<int> scans{0};
  AutoClean::Sources sources;
  sources.junk = [&] {
    // The first scan waits for gate 0 and later ones for gate 1. An unexpected third scan would
    // stay within the vector and show up in the final count.
    opened[scans++ == 0 ? 0 : 1].wait();
    return std::vector<JunkCategory>{};
  };
  int fed = 0;
  sources.feedWidget = [&] { ++fed; };
  AutoClean ac(sources);
  bool first = false, second = false;
  ac.run(true, [&] { first = true; });
  ASSERT_TRUE(ac.running());
  ac.run(true, [&] { second = true; });  // returns at once
  // A refused run still calls its callback, and does so before returning, so a caller waiting for
  // it is not left hanging.
  EXPECT_TRUE(second);
  std::optional<int64_t> freed;
  ac.cleanSafeJunk([&](int64_t n) { freed = n; });
  EXPECT_EQ(freed, 0);  // at once, and the widget keys stay as they were
  EXPECT_EQ(fed, 0);
  EXPECT_FALSE(settings().contains(WidgetFeed::kLastClean));
  // One scan in total shows that neither the refused run nor the refused one-click clean started
  // its own.
  ASSERT_TRUE(testenv::waitUntil([&] { return scans == 1; }));
  gates[0].set_value();
  ASSERT_TRUE(testenv::waitUntil([&] { return first; }));
  EXPECT_EQ(ac.message(), std::optional<QString>("Nothing to clean"));

  // Two previews in a row: the second returns while the first computes.
  ac.computePreview();
  ac.computePreview();
  EXPECT_TRUE(ac.previewing());
  ASSERT_TRUE(testenv::waitUntil([&] { return scans == 2; }));
  gates[1].set_value();
  ASSERT_TRUE(testenv::waitUntil([&] { return !ac.previewing(); }));
  // One scan for the run and one for the two previews: the second request did not queue another.
  EXPECT_EQ(scans, 2);
  // An empty plan gives a preview of 0, which differs from having no preview.
  EXPECT_EQ(ac.preview(), std::optional<int64_t>(0));
}

TEST(AutoClean, NextRunAddsOnePeriodInLocalCalendarTerms) {
  testenv::TempHome home;
  // The expected times depend on this zone's clock change, so the test must not take the zone of
  // the machine it runs on.
  testenv::TimeZone zone("Europe/Berlin");
  AutoClean ac;
  const double jan31 = double(*Calendar::local("2025-01-31T10:00:00"));
  settings().set(AutoClean::kLastRun, jan31);
  EXPECT_FALSE(ac.nextRun());  // switched off
  settings().set(AutoClean::kEnabled, true);
  settings().set(AutoClean::kFrequency, "monthly");
  // February 2025 has no 31st, so one month later falls on its last day, the 28th, at the same
  // hour.
  EXPECT_EQ(ac.nextRun(), double(*Calendar::local("2025-02-28T10:00:00")));
  settings().set(AutoClean::kFrequency, "daily");
  EXPECT_EQ(ac.nextRun(), double(*Calendar::local("2025-02-01T10:00:00")));
  // Weekly across the start of summer time: the same wall-clock time, 167 hours later.
  settings().set(AutoClean::kLastRun, double(*Calendar::local("2025-03-26T10:00:00")));
  // "Weekly" and "hourly" are not stored texts the rules know, so both fall back to weekly, as a
  // missing key does below. Seven days are 168 hours, less the one skipped when the clocks go
  // forward.
  for (const char* weekly : {"weekly", "Weekly", "hourly"}) {
    settings().set(AutoClean::kFrequency, weekly);
    EXPECT_EQ(ac.nextRun(), double(*Calendar::local("2025-04-02T10:00:00"))) << weekly;
  }
  settings().remove(AutoClean::kFrequency);
  EXPECT_EQ(ac.frequency(), AutoCleanRules::Frequency::weekly);

  // Switching on stamps the first schedule point once; an earlier stamp stays.
  settings().remove(AutoClean::kLastRun);
  // Without a last run there is nothing to count from, so even an enabled schedule has no next run
  // until it is stamped.
  EXPECT_FALSE(ac.nextRun());
  const double before = testenv::wallNow();
  ac.turnedOn();
  const double stamped = settings().getDouble(AutoClean::kLastRun, 0);
  EXPECT_GE(stamped, before);
  // The frequency key was removed above, so the period is the default week, added by the calendar
  // and not as a fixed number of seconds.
  EXPECT_EQ(ac.nextRun(), *Calendar::current().adding(Calendar::Unit::week, 1, stamped));
  settings().set(AutoClean::kLastRun, jan31);
  ac.turnedOn();
  EXPECT_EQ(settings().getDouble(AutoClean::kLastRun, 0), jan31);
}
