// The uninstaller model over stand-in services: selection and its searches,
// the search text, the total, every removal outcome and its line, pruning,
// and what a removal moves while the selection or the list change under it.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "VantoroKit/Components/FileItemList.h"
#include "VantoroKit/Uninstaller/AppList.h"
#include "VantoroKit/Uninstaller/AppsModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelSettle.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/WorkFirst.h"

namespace {

namespace fs = std::filesystem;

// Holds a worker until opened.
struct Gate {
  std::atomic<bool> open{true};
  void wait() const {
    while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
};

AppEntry entry(const std::string& name, const std::string& id, const std::string& url, int64_t size = 1000) {
  AppEntry e;
  e.name = name;
  e.bundleID = id;
  e.url = url;
  e.icon = url;
  e.size = size;
  return e;
}

FileItem row(const std::string& url, int64_t size, bool ticked) {
  FileItem f;
  f.url = url;
  f.size = size;
  f.selected = ticked;
  return f;
}

class AppsModelTest : public ::testing::Test {
 protected:
  AppsModelTest() { testenv::app(); }

  // Services over `apps_` and `files_` (by bundle identifier); every call recorded.
  AppsServices services() {
    AppsServices s;
    s.scan = [this] {
      ++scans_;
      scanGate_.wait();
      return apps_;
    };
    s.leftovers = [this](const AppEntry& app, const std::set<std::string>& others) {
      {
        std::lock_guard lock(mutex_);
        others_[app.url] = others;
      }
      if (app.name == slowName_) slowGate_.wait();
      auto it = files_.find(app.bundleID);
      return it == files_.end() ? std::vector<FileItem>{} : it->second;
    };
    s.running = [this](const AppEntry& app) { return running_.count(app.bundleID) > 0; };
    s.adminApproved = [this] { return approved_.load(); };
    s.adminTrash = [this](const std::vector<std::string>& paths) -> std::optional<std::set<std::string>> {
      {
        std::lock_guard lock(mutex_);
        helperCalls_.push_back(paths);
      }
      return helperReply_;
    };
    s.rootPath = [](const std::string& p) { return "root:" + p; };
    s.trash = [this](const std::vector<std::string>& paths, const std::unordered_map<std::string, int64_t>& sizes) {
      AppsServices::Trashed t;
      {
        std::lock_guard lock(mutex_);
        trashCalls_.push_back(paths);
        for (const auto& p : paths) EXPECT_TRUE(sizes.count(p)) << p;
      }
      if (trashCalls_.size() == 1) bundleGate_.wait();
      for (const auto& p : paths)
        if (refused_.count(p)) t.failed.push_back(p);
      return t;
    };
    return s;
  }

  // A model with `apps_` loaded.
  std::unique_ptr<AppsModel> loaded() {
    auto m = std::make_unique<AppsModel>(services(), nullptr);
    m->load();
    EXPECT_TRUE(testenv::waitUntil([&] { return !m->loading(); }));
    return m;
  }

  // Selects the first app named `name` and waits for its files.
  void pick(AppsModel& m, const std::string& name) {
    auto it = std::find_if(m.apps().begin(), m.apps().end(), [&](const AppEntry& a) { return a.name == name; });
    ASSERT_NE(it, m.apps().end()) << name;
    m.select(it->id);
    ASSERT_TRUE(m.selected() && m.selected()->name == name);
    ASSERT_TRUE(testenv::waitUntil([&] { return !m.findingFiles(); }));
  }

  void uninstallAndWait(AppsModel& m) {
    m.uninstall();
    ASSERT_TRUE(testenv::waitUntil([&] { return !m.uninstalling(); }));
  }

  std::vector<AppEntry> apps_;
  std::map<std::string, std::vector<FileItem>> files_;
  std::set<std::string> running_, refused_;
  std::atomic<bool> approved_{false};
  std::optional<std::set<std::string>> helperReply_;
  std::string slowName_;
  Gate scanGate_, slowGate_, bundleGate_;
  std::atomic<int> scans_{0};
  std::mutex mutex_;
  std::map<std::string, std::set<std::string>> others_;  // by app url; guarded by mutex_
  std::vector<std::vector<std::string>> trashCalls_;     // guarded by mutex_
  std::vector<std::vector<std::string>> helperCalls_;    // guarded by mutex_
};

TEST_F(AppsModelTest, SelectingNothingClearsAndSearchesNothing) {
  apps_ = {entry("Notes", "org.example.notes", "/A/Notes.app")};
  files_["org.example.notes"] = {row("/L/org.example.notes", 10, true)};
  auto m = loaded();
  pick(*m, "Notes");
  EXPECT_EQ(m->files().size(), 1u);
  m->select(std::nullopt);
  EXPECT_FALSE(m->selected());
  EXPECT_TRUE(m->files().empty());
  EXPECT_FALSE(m->hasStatus());
  EXPECT_FALSE(m->findingFiles());
  m->select(QString("not-a-uuid"));
  EXPECT_FALSE(m->selected());
  EXPECT_FALSE(m->findingFiles());
}

TEST_F(AppsModelTest, OnlyTheSelectedAppsFilesArrive) {
  apps_ = {entry("Slow", "org.example.slow", "/A/Slow.app"), entry("Fast", "org.example.fast", "/A/Fast.app"),
           entry("Fast", "org.example.fast", "/B/Fast.app")};
  files_["org.example.slow"] = {row("/L/slow", 10, true)};
  files_["org.example.fast"] = {row("/L/fast", 10, true)};
  slowName_ = "Slow";
  slowGate_.open = false;
  auto m = loaded();
  m->select(m->apps()[0].id);
  EXPECT_TRUE(m->findingFiles());
  EXPECT_TRUE(m->files().empty());
  // Every copy of the selected app leaves the other identifiers with it.
  m->select(m->apps()[1].id);
  ASSERT_TRUE(testenv::waitUntil([&] { return !m->findingFiles(); }));
  {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(others_["/A/Fast.app"], std::set<std::string>{"org.example.slow"});
  }
  slowGate_.open = true;
  testenv::settle();  // the late result arrives and is dropped
  ASSERT_EQ(m->files().size(), 1u);
  EXPECT_EQ(m->files()[0].url, "/L/fast");
}

TEST_F(AppsModelTest, SearchLooksAtNamesOnly) {
  apps_ = {entry("Notes Pro", "org.example.notes", "/A/1.app"), entry("PROJECTOR", "org.example.p", "/A/2.app"),
           entry("Writer", "org.pro.writer", "/A/3.app")};
  auto m = loaded();
  auto shown = [&] {
    std::vector<std::string> out;
    for (const auto& a : m->filtered()) out.push_back(a.name);
    return out;
  };
  EXPECT_EQ(shown().size(), 3u);
  AppList* rows = m->filteredRows();
  QAbstractItemModelTester check(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
  testenv::Signals seen(rows);
  m->setSearch("pro");
  EXPECT_EQ(shown(), (std::vector<std::string>{"Notes Pro", "PROJECTOR"}));
  EXPECT_EQ(rows->count(), 2);
  m->setSearch(" ");  // a space is a search too: only names holding one match
  EXPECT_EQ(shown(), (std::vector<std::string>{"Notes Pro"}));
  m->setSearch("");
  EXPECT_EQ(rows->count(), 3);
  EXPECT_EQ(rows->get(2)["name"].toString(), "Writer");
  // The rows that stay keep their place: a search only removes and inserts.
  EXPECT_EQ(seen.resets, 0);
  EXPECT_TRUE(seen.changed.empty());
}

TEST_F(AppsModelTest, TotalIsTheAppAndItsTickedFiles) {
  apps_ = {entry("Big", "org.example.big", "/A/Big.app", 100'000'000)};
  files_["org.example.big"] = {row("/L/a", 5'000'000, true), row("/L/b", 5'000'000, true), row("/L/c", 7, false)};
  auto m = loaded();
  EXPECT_EQ(m->total(), 0);
  pick(*m, "Big");
  EXPECT_EQ(m->total(), 110'000'000);
  // The page's tick box writes through the list model.
  auto* list = qobject_cast<FileItemList*>(m->filesObject());
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->setData(list->index(0), false, static_cast<int>(FileItemList::Role::selected)));
  EXPECT_EQ(m->total(), 105'000'000);
  list->setAllSelected(false);
  EXPECT_EQ(m->total(), 100'000'000);
  EXPECT_EQ(list->selectedCount(), 0);
}

TEST_F(AppsModelTest, UninstallDoesNothingWithoutSelectionOrWhileBusy) {
  apps_ = {entry("Slow", "org.example.slow", "/A/Slow.app"), entry("Other", "org.example.other", "/A/Other.app")};
  auto m = loaded();
  m->uninstall();  // nothing selected
  slowName_ = "Slow";
  slowGate_.open = false;
  m->select(m->apps()[1].id);
  m->select(m->apps()[0].id);
  m->uninstall();  // files still being found
  slowGate_.open = true;
  ASSERT_TRUE(testenv::waitUntil([&] { return !m->findingFiles(); }));
  bundleGate_.open = false;
  m->uninstall();
  EXPECT_TRUE(m->uninstalling());
  m->uninstall();  // a removal runs
  bundleGate_.open = true;
  ASSERT_TRUE(testenv::waitUntil([&] { return !m->uninstalling(); }));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(trashCalls_.size(), 2u);  // one removal: the bundle, then its files
}

TEST_F(AppsModelTest, RefusalsLeaveEverythingInPlace) {
  apps_ = {entry("Runner", "org.example.runner", "/A/Runner.app"),
           entry("Locked", "org.example.locked", "/A/Locked.app")};
  files_["org.example.locked"] = {row("/L/locked", 10, true)};
  refused_ = {"/A/Locked.app"};
  auto m = loaded();

  running_ = {"org.example.runner"};
  pick(*m, "Runner");
  uninstallAndWait(*m);
  EXPECT_EQ(m->status(), "Quit Runner first");
  EXPECT_TRUE(trashCalls_.empty());

  // Selecting clears the line.
  pick(*m, "Locked");
  EXPECT_FALSE(m->hasStatus());
  const std::vector<AppEntry> before = m->apps();
  uninstallAndWait(*m);
  EXPECT_EQ(m->status(), "Removing Locked needs admin access");
  EXPECT_TRUE(helperCalls_.empty());
  EXPECT_EQ(m->apps(), before);
  EXPECT_EQ(m->selected()->name, "Locked");
  EXPECT_EQ(m->files().size(), 1u);

  // Approved, but the helper does not answer, then answers without the bundle.
  approved_ = true;
  for (auto reply : {std::optional<std::set<std::string>>{}, std::optional<std::set<std::string>>{{"root:/other"}}}) {
    helperReply_ = reply;
    uninstallAndWait(*m);
    EXPECT_EQ(m->status(), "Couldn't remove Locked");
    EXPECT_EQ(m->apps(), before);
    EXPECT_EQ(m->files().size(), 1u);
  }
  EXPECT_EQ(helperCalls_, (std::vector<std::vector<std::string>>(2, {"/A/Locked.app"})));

  // The helper moves it: the files follow as the user's.
  helperReply_ = std::set<std::string>{"root:/A/Locked.app"};
  uninstallAndWait(*m);
  EXPECT_EQ(m->status(), "Locked moved to the Trash");
  EXPECT_EQ(trashCalls_.back(), std::vector<std::string>{"/L/locked"});
  EXPECT_EQ(m->apps().size(), 1u);
}

TEST_F(AppsModelTest, RemovalMovesTickedFilesAndCountsTheSkipped) {
  apps_ = {entry("Notes", "org.example.notes", "/A/Notes.app"), entry("Notes", "org.example.notes", "/B/Notes.app"),
           entry("Bare", "org.example.bare", "/A/Bare.app")};
  files_["org.example.notes"] = {row("/L/a", 30, true), row("/L/b", 20, false), row("/L/c", 10, true),
                                 row("/L/d", 5, true)};
  refused_ = {"/L/a", "/L/d"};
  auto m = loaded();
  pick(*m, "Notes");
  const Uuid kept = m->apps()[1].id;
  uninstallAndWait(*m);
  EXPECT_EQ(m->status(), "Notes moved to the Trash · 2 leftovers skipped");
  ASSERT_EQ(trashCalls_.size(), 2u);
  EXPECT_EQ(trashCalls_[0], std::vector<std::string>{"/A/Notes.app"});
  EXPECT_EQ(trashCalls_[1], (std::vector<std::string>{"/L/a", "/L/c", "/L/d"}));
  // Only that copy leaves the list; nothing is scanned again.
  ASSERT_EQ(m->apps().size(), 2u);
  EXPECT_EQ(m->apps()[0].id, kept);
  EXPECT_FALSE(m->selected());
  EXPECT_TRUE(m->files().empty());
  EXPECT_EQ(scans_, 1);

  // An app without ticked files: the bundle alone, the files' call empty.
  pick(*m, "Bare");
  uninstallAndWait(*m);
  EXPECT_EQ(m->status(), "Bare moved to the Trash");
  EXPECT_TRUE(trashCalls_.back().empty());

  // A load that doesn't list it keeps the line; one that lists it again (put back) clears it.
  apps_.pop_back();
  m->load();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m->loading(); }));
  EXPECT_EQ(m->status(), "Bare moved to the Trash");
  apps_.push_back(entry("Bare", "org.example.bare", "/A/Bare.app"));
  m->load();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m->loading(); }));
  EXPECT_FALSE(m->hasStatus());
}

// While the bundle moves, a prune (after "vantoroDidClean") and a new
// selection change the model; the files moved are still the removed app's
// ticked ones, and the line names it.
TEST_F(AppsModelTest, RemovalMovesTheFilesTakenAtItsStart) {
  testenv::TempDir dir;
  testenv::writeFile(dir / "Notes.app/Contents/Info.plist", "x");
  testenv::writeFile(dir / "Other.app/Contents/Info.plist", "x");
  testenv::writeFile(dir / "notes.plist", "x");
  apps_ = {entry("Notes", "org.example.notes", dir / "Notes.app"),
           entry("Other", "org.example.other", dir / "Other.app")};
  files_["org.example.notes"] = {row(dir / "notes.plist", 10, true)};
  auto m = loaded();
  pick(*m, "Notes");
  bundleGate_.open = false;
  m->uninstall();
  ASSERT_TRUE(testenv::waitUntil([&] { return !trashCalls_.empty(); }));
  fs::remove_all(dir / "Notes.app");  // what the real move does
  m->pruneMissing();
  EXPECT_FALSE(m->selected());
  EXPECT_TRUE(m->files().empty());
  m->select(m->apps()[0].id);  // Other
  bundleGate_.open = true;
  ASSERT_TRUE(testenv::waitUntil([&] { return !m->uninstalling(); }));
  ASSERT_EQ(trashCalls_.size(), 2u);
  EXPECT_EQ(trashCalls_[1], std::vector<std::string>{dir / "notes.plist"});
  EXPECT_EQ(m->status(), "Notes moved to the Trash");
}

TEST_F(AppsModelTest, PruneDropsWhatIsGoneButNotWhileLoading) {
  testenv::TempDir dir;
  for (const char* p : {"A.app/x", "B.app/x", "a-file", "b-file"}) testenv::writeFile(dir / p, "x");
  fs::create_symlink(dir / "gone", dir / "link");
  apps_ = {entry("A", "org.example.a", dir / "A.app"), entry("B", "org.example.b", dir / "B.app")};
  files_["org.example.a"] = {row(dir / "a-file", 1, true), row(dir / "b-file", 1, true), row(dir / "link", 0, true)};
  auto m = loaded();
  pick(*m, "A");

  fs::remove(dir / "b-file");
  scanGate_.open = false;
  m->load();
  m->pruneMissing();  // loading: nothing changes
  EXPECT_EQ(m->files().size(), 3u);
  scanGate_.open = true;
  ASSERT_TRUE(testenv::waitUntil([&] { return !m->loading(); }));
  m->pruneMissing();  // the dangling link goes too
  ASSERT_EQ(m->files().size(), 1u);
  EXPECT_EQ(m->files()[0].url, dir / "a-file");
  ASSERT_TRUE(m->selected());  // the reloaded A is another entry, yet the selection stays until A is gone

  fs::remove_all(dir / "A.app");
  QAbstractItemModelTester check(m->filteredRows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  testenv::Signals seen(m->filteredRows());
  m->pruneMissing();
  EXPECT_EQ(seen.removed, (std::vector<std::pair<int, int>>{{0, 0}}));  // A's row alone
  EXPECT_EQ(seen.resets, 0);
  ASSERT_EQ(m->apps().size(), 1u);
  EXPECT_EQ(m->apps()[0].name, "B");
  EXPECT_FALSE(m->selected());
  EXPECT_TRUE(m->files().empty());
}

// A load runs until what it found is published, also when its work ended
// before load() returned.
TEST_F(AppsModelTest, SecondLoadWhileOneRunsIsIgnored) {
  apps_ = {entry("A", "org.example.a", "/A/A.app")};
  for (const bool workFirst : {false, true}) {
    SCOPED_TRACE(workFirst ? "work ended first" : "work held");
    scans_ = 0;
    auto m = std::make_unique<AppsModel>(services(), nullptr);
    {
      std::optional<testenv::WorkFirst> first;
      if (workFirst)
        first.emplace();
      else
        scanGate_.open = false;
      m->load();
    }
    m->load();
    EXPECT_TRUE(m->loading());
    EXPECT_TRUE(m->apps().empty());
    scanGate_.open = true;
    ASSERT_TRUE(testenv::waitUntil([&] { return !m->loading(); }));
    EXPECT_EQ(scans_, 1);
    EXPECT_EQ(m->apps().size(), 1u);
  }
}

}  // namespace
