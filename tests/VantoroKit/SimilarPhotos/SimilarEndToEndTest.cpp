// Similar Photos end to end in a private home: JPEG, PNG, TIFF and HEIC
// copies of two pictures are found as two groups, every photo but the
// largest of each goes to the real Trash in one history session (one of
// them, gone meanwhile, fails and stays ticked), and every moved photo comes
// back from the Cleaning History byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "VantoroKit/Core/History.h"
#include "VantoroKit/SimilarPhotos/SimilarModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/SimilarPhotos/SimilarFixture.h"

namespace fs = std::filesystem;
using similarfixture::Kind;
using similarfixture::photo;

TEST(SimilarEndToEnd, ScanRemoveAndRestore) {
  testenv::TempHome home;
  testenv::app();
  const std::string r = home / "Pictures";
  const bool heic = photo(r + "/Trip/beach.heic", 11, Kind::heic);
  ASSERT_TRUE(photo(r + "/Trip/beach.jpg", 11, Kind::jpeg));
  ASSERT_TRUE(photo(r + "/Trip/beach.tif", 11, Kind::tiff));
  ASSERT_TRUE(photo(r + "/Export/beach small.jpg", 11, Kind::half));
  ASSERT_TRUE(photo(r + "/Trip/forest.png", 12, Kind::png));
  ASSERT_TRUE(photo(r + "/Trip/forest.jpg", 12, Kind::rough));
  ASSERT_TRUE(photo(r + "/Trip/forest again.jpg", 12, Kind::jpeg));
  ASSERT_TRUE(photo(r + "/Trip/city.jpg", 13, Kind::jpeg));

  SimilarModel m;
  EXPECT_EQ(m.rootPath(), r);
  m.scan();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }, 30000));
  ASSERT_EQ(m.groups().size(), 2u);
  EXPECT_EQ(m.groups()[0].files.size(), heic ? 4u : 3u);
  EXPECT_EQ(m.groups()[0].files[0].url, r + "/Trip/beach.tif");  // the largest file
  EXPECT_EQ(m.groups()[1].files.size(), 3u);

  // Every photo but the largest of each group; one of them vanishes before the move.
  m.setExtraSelected(true);
  std::map<std::string, std::string> bytes;  // each ticked photo's contents
  for (const auto& g : m.groups())
    for (size_t i = 1; i < g.files.size(); ++i) bytes[g.files[i].url] = testenv::readFile(g.files[i].url);
  const std::string gone = m.groups()[1].files[2].url;
  bytes.erase(gone);
  fs::remove(gone);
  m.remove();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.working(); }, 30000));
  ASSERT_EQ(m.groups().size(), 1u);
  ASSERT_EQ(m.groups()[0].files.size(), 2u);
  EXPECT_EQ(m.groups()[0].files[1].url, gone);
  EXPECT_TRUE(m.groups()[0].files[1].selected);
  EXPECT_EQ(m.total(), m.groups()[0].files[1].size);

  History& history = History::shared();
  history.flush();
  const auto sessions = history.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_FALSE(sessions[0].source.has_value());
  ASSERT_EQ(sessions[0].items.size(), bytes.size());
  for (const HistoryEntry& e : sessions[0].items) {
    ASSERT_TRUE(bytes.count(e.original)) << e.original;
    EXPECT_FALSE(fs::exists(e.original));
  }
  for (const HistoryEntry& e : sessions[0].items) {
    EXPECT_EQ(history.restore(e), e.original);
    EXPECT_EQ(testenv::readFile(e.original), bytes[e.original]) << e.original;
  }
}
