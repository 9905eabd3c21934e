#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "Platform/Files/Trash.h"
#include "Platform/Services/Workspace.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/Core/Trash.h"
#include "tests/FakeFileManager.h"
#include "tests/TestAccount.h"
#include "tests/TestEnv.h"
#include "tests/TestWaits.h"

namespace fs = std::filesystem;
using testenv::readFile;
using testenv::writeFile;

namespace {

FileID idOf(const std::string& path) { return *History::fileID(path); }

HistoryEntry trashed(History& h, const std::string& path) {
  FS::trash({path}, {}, h);
  return h.entries().back();
}

std::string message(const std::function<void()>& f) {
  try {
    f();
  } catch (const History::RestoreError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

TEST(HistoryRestore, RefusesItemsItCannotTellApartAndMovesNothing) {
  testenv::TempHome home;
  History h(std::nullopt);
  writeFile(home / "a.txt", "a");
  HistoryEntry e = trashed(h, home / "a.txt");

  HistoryEntry noTrashed = e;
  noTrashed.trashed.reset();
  HistoryEntry noFileID = e;
  noFileID.fileID.reset();
  HistoryEntry outside = e;
  writeFile(home / "elsewhere/a.txt", "not in a trash");
  outside.trashed = home / "elsewhere/a.txt";
  outside.fileID = idOf(*outside.trashed);
  EXPECT_EQ(message([&] { h.restore(noTrashed); }), "It isn't in a Trash folder.");
  EXPECT_EQ(message([&] { h.restore(noFileID); }),
            "It can't be told apart from other items in the Trash: use Show in Trash.");
  EXPECT_EQ(message([&] { h.restore(outside); }), "It isn't in a Trash folder.");

  // Another item took the trashed name: refused, and it stays where it is.
  fs::remove(*e.trashed);
  writeFile(*e.trashed, "an unrelated item");
  EXPECT_EQ(message([&] { h.restore(e); }), "It's no longer in the Trash.");
  EXPECT_EQ(readFile(*e.trashed), "an unrelated item");
  EXPECT_FALSE(fs::exists(home / "a.txt"));
  fs::remove(*e.trashed);
  EXPECT_EQ(message([&] { h.restore(e); }), "It's no longer in the Trash.");
  EXPECT_FALSE(h.entries().back().restoredTo);
}

TEST(HistoryRestore, MakesMissingFoldersOnTheWayBack) {
  testenv::TempHome home;
  History h(std::nullopt);
  writeFile(home / "deep/er/still/file", "f");
  HistoryEntry e = trashed(h, home / "deep/er/still/file");
  fs::remove_all(home / "deep");
  EXPECT_EQ(h.restore(e), home / "deep/er/still/file");
  EXPECT_EQ(readFile(home / "deep/er/still/file"), "f");
}

TEST(HistoryRestore, StatusOfEntries) {
  testenv::TempHome home;
  History h(std::nullopt);
  writeFile(home / "x", "x");
  HistoryEntry e = trashed(h, home / "x");
  writeFile(home / "other", "");

  struct Case {
    const char* what;
    std::function<void(HistoryEntry&)> change;
    History::Status status;
  } cases[] = {
      {"recorded", [](HistoryEntry&) {}, History::Status::restorable},
      {"restored", [](HistoryEntry& x) { x.restoredTo = "/x"; }, History::Status::restored},
      {"no trashed path", [](HistoryEntry& x) { x.trashed.reset(); }, History::Status::unverified},
      {"no file id", [](HistoryEntry& x) { x.fileID.reset(); }, History::Status::unverified},
      {"another item", [&](HistoryEntry& x) { x.fileID = idOf(home / "other"); }, History::Status::gone},
      {"nothing there, no file id",
       [&](HistoryEntry& x) {
         x.trashed = home / "vanished";
         x.fileID.reset();
       },
       History::Status::gone},
  };
  for (const auto& c : cases) {
    HistoryEntry x = e;
    c.change(x);
    EXPECT_EQ(History::status(x), c.status) << c.what;
  }
}

TEST(HistoryRestore, IsInTrash) {
  testenv::TempHome home;
  std::string files = Trash::homeTrash() + "/files";
  fs::create_directories(files + "/sub");
  fs::create_directories(home / "outside");
  fs::create_directory_symlink(home / "outside", files + "/leadsOut");
  fs::create_directory_symlink(files, home / "leadsIn");
  struct Case {
    std::string path;
    bool inTrash;
  } cases[] = {
      {files + "/x", true},
      {files + "/sub/x", true},
      {home / "leadsIn/x", true},
      {"/home/bob/.local/share/Trash/files/x", true},
      {"/media/disk/.Trash-1000/files/x", true},
      {"/media/disk/.Trash/1000/files/x", true},
      {"/.Trash-0/files/x", true},
      {files + "/leadsOut/x", false},
      {"/media/disk/.Trash/abc/files/x", false},
      {"/media/disk/.Trash-abc/files/x", false},
      {Trash::homeTrash() + "/info/x.trashinfo", false},
      {"/home/bob/x", false},
      {files + "/..", false},
      {files + "/.", false},
      {files, false},
  };
  for (const auto& c : cases) EXPECT_EQ(History::isInTrash(c.path), c.inTrash) << c.path;
}

TEST(HistoryRestore, FreeName) {
  testenv::TempDir dir;
  for (const char* taken : {"report.pdf", "report (restored).pdf", "Photos 2020", ".bashrc", "a.b.c", "tail."})
    writeFile(dir / taken, "");
  struct Case {
    std::string wanted;
    bool keepExtension;
    std::string expected;
  } cases[] = {
      {"free.txt", true, "free.txt"},
      {"report.pdf", true, "report (restored 2).pdf"},
      {"report.pdf", false, "report.pdf (restored)"},
      {"Photos 2020", false, "Photos 2020 (restored)"},
      {".bashrc", true, ".bashrc (restored)"},
      {"a.b.c", true, "a.b (restored).c"},
      {"tail.", true, "tail. (restored)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(History::freeName(dir / c.wanted, c.keepExtension), dir / c.expected) << c.wanted;
}

TEST(HistoryRestore, RevealShowsTheItemOrTheTrashItShouldBeIn) {
  testenv::TempHome home;
  testenv::FakeFileManager fm;
  if (!fm.ready()) GTEST_SKIP() << "no dbus-daemon";
  History h(std::nullopt);
  std::string files = Trash::homeTrash() + "/files";
  writeFile(home / "Docs/a.txt", "a");
  HistoryEntry inTrash = trashed(h, home / "Docs/a.txt");

  HistoryEntry byName = inTrash;  // no trashed path, but the name is in the Trash
  byName.trashed.reset();
  HistoryEntry notThere = inTrash;
  notThere.trashed.reset();
  notThere.original = home / "Docs/b.txt";
  const std::string annHome = "/home/vantoro-" + std::to_string(::getpid());
  HistoryEntry otherAccount = notThere;
  otherAccount.original = annHome + "/Documents/a.txt";
  HistoryEntry noAccount = notThere;  // a folder in /home that is no account's home
  noAccount.original = "/home/vantoro-nobody/Documents/a.txt";

  History::revealInTrash(inTrash);
  History::revealInTrash(byName);
  History::revealInTrash(notThere);
  // Where the user database knows an account of that home.
  const int answer = testenv::withAccounts({{"vantoro-ann", 4242, annHome}}, [&] {
    History::revealInTrash(otherAccount);
    return 0;
  });
  if (answer == testenv::kNoMount) GTEST_SKIP() << "no mount namespace for a user database of the test's own";
  ASSERT_EQ(answer, 0);
  History::revealInTrash(noAccount);
  auto calls = fm.calls();
  ASSERT_EQ(calls.size(), 5u);
  auto uri = [](const std::string& p) { return Workspace::fileUri(p); };
  EXPECT_EQ(calls[0].method, "ShowItems");
  EXPECT_EQ(calls[0].uris, std::vector<std::string>{uri(*inTrash.trashed)});
  EXPECT_EQ(calls[1].method, "ShowItems");
  EXPECT_EQ(calls[1].uris, std::vector<std::string>{uri(files + "/a.txt")});
  EXPECT_EQ(calls[2].method, "ShowFolders");
  EXPECT_EQ(calls[2].uris, std::vector<std::string>{uri(files)});
  // That account's Trash does not exist: it is selected, not opened.
  EXPECT_EQ(calls[3].method, "ShowItems");
  EXPECT_EQ(calls[3].uris, std::vector<std::string>{uri(annHome + "/.local/share/Trash/files")});
  // Not an account: the helper used the caller's Trash, where an item of that name is.
  EXPECT_EQ(calls[4].method, "ShowItems");
  EXPECT_EQ(calls[4].uris, std::vector<std::string>{uri(files + "/a.txt")});
}

// ext4 and others hand a freed inode number to the next new file at once: an
// item that took the trashed name can carry the recorded device and inode.
TEST(HistoryRestore, ReusedInodeNumberIsNotTheRecordedItem) {
  testenv::TempHome home;
  History h(std::nullopt);
  writeFile(home / "cache.db", "first");
  HistoryEntry e = trashed(h, home / "cache.db");
  ASSERT_TRUE(testenv::waitPastChangeTimeOf(*e.trashed));  // the new file is born later
  fs::remove(*e.trashed);
  writeFile(*e.trashed, "second");
  FileID now = idOf(*e.trashed);
  if (now.inode == e.fileID->inode) {
    EXPECT_TRUE(now.birth.has_value());
  }
  EXPECT_EQ(History::status(e), History::Status::gone);
  EXPECT_EQ(message([&] { h.restore(e); }), "It's no longer in the Trash.");
  EXPECT_EQ(readFile(*e.trashed), "second");
}
