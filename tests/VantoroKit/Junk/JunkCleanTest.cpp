// A clean end to end: a fixture home scanned by the real scanner, the ticked
// items moved into the real Trash with their records and one history session,
// then put back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "Platform/Files/Trash.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/Core/Trash.h"
#include "VantoroKit/Junk/JunkModel.h"
#include "VantoroKit/Junk/JunkScanner.h"
#include "VantoroKit/Junk/SafeJunk.h"
#include "VantoroKit/Recognition/JunkKinds.h"
#include "VantoroKit/Widget/WidgetFeed.h"
#include "VantoroShared/WidgetSnapshot.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Junk/JunkHome.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(JunkClean, TickedItemsGoToTheTrashAndComeBackIdentical) {
  testenv::TempHome home;
  junkhome::build(home.path());

  JunkServices services = JunkServices::standard();
  services.adminApproved = [] { return false; };  // no helper on a test machine
  // As the application feeds it.
  services.widgetUpdate = [](int64_t safe) { WidgetFeed::update(safe, std::nullopt, std::nullopt); };
  JunkModel m(services, nullptr);
  m.scan();
  ASSERT_TRUE(testenv::waitUntil([&] { return m.scanned() && !m.scanning(); }));

  // What the default switches and ticks pick: the safe junk (the Trash stays off).
  const std::vector<FileItem> picked = SafeJunk::items(m.cats());
  ASSERT_GT(picked.size(), 10u);
  std::map<std::string, std::map<std::string, std::string>> before;
  int64_t expected = 0;
  for (const FileItem& it : picked) {
    before[it.url] = junkhome::snapshot(it.url);
    expected += it.size;
  }
  EXPECT_EQ(m.total(), expected);
  // The widget shows the safe junk of the scan.
  auto shown = WidgetSnapshot::read(*WidgetSnapshot::container());
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->junk, expected);

  m.clean();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.cleaning(); }));
  EXPECT_EQ(m.message().toStdString().rfind("Moved ", 0), 0u);
  EXPECT_EQ(m.message().toStdString().find("skipped"), std::string::npos) << m.message().toStdString();

  // The widget learns of the clean and of what junk is left.
  shown = WidgetSnapshot::read(*WidgetSnapshot::container());
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->lastFreed, expected);
  EXPECT_TRUE(shown->lastClean.has_value());
  int64_t left = 0;
  for (const FileItem& it : SafeJunk::items(m.cats())) left += it.size;
  EXPECT_EQ(shown->junk, left);

  // Each picked item is gone from its place and sits in the Trash with its record.
  History& history = History::shared();
  history.flush();
  const auto sessions = history.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_FALSE(sessions[0].source.has_value());  // a junk clean binds no source
  ASSERT_EQ(sessions[0].items.size(), picked.size());
  const std::string trash = Trash::homeTrash();
  for (const HistoryEntry& e : sessions[0].items) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(e.original))) << e.original;
    ASSERT_TRUE(e.trashed.has_value()) << e.original;
    EXPECT_EQ(fs::path(*e.trashed).parent_path(), fs::path(trash + "/files"));
    const std::string info = trash + "/info/" + fs::path(*e.trashed).filename().string() + ".trashinfo";
    EXPECT_NE(testenv::readFile(info).find("[Trash Info]"), std::string::npos) << info;
    EXPECT_EQ(junkhome::snapshot(*e.trashed), before.at(e.original)) << e.original;
  }
  // The rescan no longer lists them, except in the Trash category.
  for (const JunkCategory& c : m.cats()) {
    for (const FileItem& it : c.items) EXPECT_FALSE(before.count(it.url)) << it.url;
  }

  for (const HistoryEntry& e : sessions[0].items) {
    EXPECT_EQ(history.restore(e), e.original);
    EXPECT_EQ(junkhome::snapshot(e.original), before.at(e.original)) << e.original;
  }
}

// A folder that cannot be taken whole lists its largest parts and one
// unticked row for the rest: a cache that keeps a game's save, a folder of
// the state folder and an app's logs folder, each holding a person's note or
// an unproved file beside its logs. Ticking that row moves the rest of the
// parts, never the folder with what stays in it.
TEST(JunkClean, TheRestOfAFoldersPartsGoesWithoutWhatStaysBesideThem) {
  struct Case {
    const char* what;
    const char* folder;                                 // in the home
    std::function<void(const std::string&)> keep;       // writes what stays in the folder
    std::function<void(const std::string&, int)> part;  // writes a part of n blocks
    std::vector<std::string> kept;
    const char* partName;
  };
  auto note = [](const std::string& path) {
    testenv::writeFile(path, "Call the plumber on Monday about the boiler.\n");
  };
  const std::vector<Case> cases = {
      {"a cache that keeps a save and settings",
       ".cache/hoard",
       [](const std::string& f) {
         junkhome::blocks(f + "/saves/slot1.sav", 2);
         testenv::writeFile(f + "/settings.ini", "[display]\nwidth=1920\n");
       },
       [](const std::string& p, int n) { junkhome::blocks(p, n); },
       {"saves/slot1.sav", "settings.ini"},
       "part"},
      {"logs of the state folder beside a person's note",
       ".local/state/hoard",
       [&](const std::string& f) { note(f + "/notes.txt"); },
       [](const std::string& p, int n) { junkhome::textBlocks(p + ".log", n); },
       {"notes.txt"},
       "run"},
      {"an app's logs folder beside an unproved file",
       ".config/Hoard/logs",
       [](const std::string& f) { junkhome::blocks(f + "/blob.bin", 1); },
       [](const std::string& p, int n) { junkhome::textBlocks(p + ".log", n); },
       {"blob.bin"},
       "run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testenv::TempHome home;
    const std::string folder = home.path() + "/" + c.folder;
    c.keep(folder);
    std::vector<std::string> parts;
    for (size_t i = 0; i < JunkKinds::kMostParts + 3; ++i) {
      parts.push_back(folder + "/" + c.partName + std::to_string(i));
      c.part(parts.back(), int(i) + 1);
    }

    JunkServices services = JunkServices::standard();
    services.adminApproved = [] { return false; };
    JunkModel m(services, nullptr);
    m.scan();
    ASSERT_TRUE(testenv::waitUntil([&] { return m.scanned() && !m.scanning(); }));
    QString catId, restId;
    std::set<std::string> listed;
    size_t rows = 0;
    for (const JunkCategory& c2 : m.cats()) {
      for (const FileItem& it : c2.items) {
        if (!it.url.starts_with(folder)) continue;
        ++rows;
        for (const std::string& k : c.kept) EXPECT_NE(it.url, folder + "/" + k);
        if (it.url != folder) {
          listed.insert(it.url);
          continue;
        }
        EXPECT_FALSE(it.selected);
        EXPECT_TRUE(it.label.value_or("").ends_with("3 more items")) << it.label.value_or("");
        catId = QString::fromStdString(c2.id.string());
        restId = QString::fromStdString(it.id.string());
      }
    }
    EXPECT_EQ(rows, JunkKinds::kMostParts + 1);
    ASSERT_FALSE(restId.isEmpty());
    // Only that row is ticked: the parts listed by their own rows stay.
    for (const JunkCategory& c2 : m.cats()) m.pickCategory(QString::fromStdString(c2.id.string()), false);
    m.pick(catId, restId, true);
    m.clean();
    ASSERT_TRUE(testenv::waitUntil([&] { return !m.cleaning(); }));
    for (const std::string& k : c.kept) EXPECT_TRUE(fs::exists(folder + "/" + k)) << k;
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string& p = c.partName == std::string("run") ? parts[i] + ".log" : parts[i];
      EXPECT_EQ(fs::exists(p), i >= 3) << p;  // the three smallest went
      if (i >= 3) {
        EXPECT_TRUE(listed.contains(p)) << p;
      }
    }
  }
}

}  // namespace
