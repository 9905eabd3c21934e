#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Platform/Files/Files.h"
#include "VantoroKit/Organizer/OrganizeModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Two days ahead: the files a test makes are old enough to organize.
OrganizeModel::Clock twoDaysOn() {
  return [] { return std::chrono::system_clock::now() + std::chrono::hours(48); };
}

bool keepsCreationTimes(const std::string& file) {
  auto id = Files::identity(file);
  return id && id->birth;
}

bool scanned(OrganizeModel& m) {
  m.scan();
  return testenv::waitUntil([&] { return m.scanned() && !m.scanning(); });
}

bool idle(OrganizeModel& m) {
  return testenv::waitUntil([&] { return !m.busy() && !m.scanning(); });
}

}  // namespace

TEST(OrganizeModel, FoldersAreDownloadsThenTheDesktop) {
  testenv::TempHome home;
  EXPECT_EQ(OrganizeModel::folders(), (std::vector<std::string>{home / "Downloads", home / "Desktop"}));
  testenv::writeFile(home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  EXPECT_EQ(OrganizeModel::folders(),
            (std::vector<std::string>{home / "Downloads", home / "Fetched", home / "Desktop"}));
  testenv::writeFile(home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Desktop/\"\n");
  EXPECT_EQ(OrganizeModel::folders(), (std::vector<std::string>{home / "Downloads", home / "Desktop"}));
}

// Organize, restart, move one file away, undo: the whole road in a private home.
TEST(OrganizeModel, OrganizeSurvivesARestartAndUndoPutsBackWhatItCan) {
  testenv::app();
  testenv::TempHome home;
  testenv::writeFile(home / "Downloads/setup.dmg", "i");
  testenv::writeFile(home / "Downloads/notes.txt", "n");
  testenv::writeFile(home / "Desktop/list.csv", "c");
  if (!keepsCreationTimes(home / "Desktop/list.csv")) GTEST_SKIP() << "this file system keeps no creation times";

  {
    OrganizeModel m(twoDaysOn(), nullptr);
    EXPECT_FALSE(m.canUndo());
    ASSERT_TRUE(scanned(m));
    ASSERT_EQ(m.count(), 3);
    // Downloads' entries before the Desktop's, each folder sorted by kind.
    EXPECT_EQ(m.plan()[0].item.url, home / "Downloads/notes.txt");
    EXPECT_EQ(m.plan()[1].item.url, home / "Downloads/setup.dmg");
    EXPECT_EQ(m.plan()[2].item.url, home / "Desktop/list.csv");
    EXPECT_EQ(m.selectedCount(), 3);
    m.organize();
    EXPECT_TRUE(m.busy());
    // Refused while organizing: either would replace the record of the run.
    m.organize();
    m.undo();
    ASSERT_TRUE(idle(m));
    EXPECT_EQ(m.status(), "Moved 3 files into folders");
    EXPECT_TRUE(m.canUndo());
    EXPECT_EQ(m.count(), 0);  // rescanned: nothing loose
    EXPECT_TRUE(fs::exists(home / "Downloads/Installers/setup.dmg"));
    EXPECT_TRUE(fs::exists(home / "Desktop/Documents/list.csv"));
  }

  OrganizeModel again(twoDaysOn(), nullptr);
  ASSERT_TRUE(again.canUndo());
  ASSERT_EQ(again.last().size(), 3u);
  fs::rename(home / "Desktop/Documents/list.csv", home / "list.csv");
  again.undo();
  ASSERT_TRUE(idle(again));
  EXPECT_EQ(again.status(), "Put back 2 files");
  EXPECT_FALSE(again.canUndo());
  EXPECT_TRUE(fs::exists(home / "Downloads/setup.dmg"));
  EXPECT_TRUE(fs::exists(home / "Downloads/notes.txt"));
  EXPECT_EQ(again.count(), 2);  // listed again by the rescan
  EXPECT_EQ(testenv::readFile(Organizer::lastRunPath()), "[]");
  EXPECT_FALSE(OrganizeModel(twoDaysOn(), nullptr).canUndo());
}

// Ticks decide what moves; a second run's record replaces the first, so undo reverts only it.
TEST(OrganizeModel, UntickedStayAndASecondRunReplacesTheRecord) {
  testenv::app();
  testenv::TempHome home;
  testenv::writeFile(home / "Downloads/a.zip", "a");
  testenv::writeFile(home / "Downloads/b.pdf", "b");
  if (!keepsCreationTimes(home / "Downloads/a.zip")) GTEST_SKIP() << "this file system keeps no creation times";
  OrganizeModel m(twoDaysOn(), nullptr);
  ASSERT_TRUE(scanned(m));
  ASSERT_EQ(m.count(), 2);
  m.setAllSelected(false);
  EXPECT_EQ(m.selectedCount(), 0);
  m.setSelected(QString::fromStdString(m.plan()[0].item.id.string()), true);  // a.zip
  m.setSelected("no such id", true);
  EXPECT_EQ(m.selectedCount(), 1);
  m.organize();
  ASSERT_TRUE(idle(m));
  EXPECT_EQ(m.status(), "Moved 1 file into folders");
  ASSERT_EQ(m.count(), 1);
  EXPECT_TRUE(fs::exists(home / "Downloads/b.pdf"));

  m.organize();  // b.pdf, ticked by the fresh scan
  ASSERT_TRUE(idle(m));
  m.undo();
  ASSERT_TRUE(idle(m));
  EXPECT_EQ(m.status(), "Put back 1 file");
  EXPECT_TRUE(fs::exists(home / "Downloads/b.pdf"));
  EXPECT_TRUE(fs::exists(home / "Downloads/Archives/a.zip"));

  // A run that moves nothing still reports and still replaces the record.
  m.setAllSelected(false);
  m.organize();
  ASSERT_TRUE(idle(m));
  EXPECT_EQ(m.status(), "Moved 0 files into folders");
  EXPECT_FALSE(m.canUndo());
}

TEST(OrganizeModel, NothingFoundBeforeADayHasPassed) {
  testenv::app();
  testenv::TempHome home;
  testenv::writeFile(home / "Downloads/fresh.pdf", "f");
  OrganizeModel m(nullptr);
  EXPECT_FALSE(m.scanned());
  ASSERT_TRUE(scanned(m));
  EXPECT_EQ(m.count(), 0);
  EXPECT_FALSE(m.hasStatus());
}
