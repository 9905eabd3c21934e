// The Duplicates tool end to end in a private home: a scan, a second scan in
// a new process that reads nothing of the set of three (its full digests come
// from the hash cache) and compares the pair again, the removal into the real
// Trash with one history session, and every copy put back byte for byte from
// the Cleaning History.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "Platform/Text/ByteCountFormatter.h"
#include "VantoroKit/Core/HashCache.h"
#include "VantoroKit/Core/History.h"
#include "VantoroKit/Duplicates/DuplicatesModel.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Duplicates/DupFixture.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace fs = std::filesystem;
using dupfixture::content;
using testenv::writeFile;

TEST(DuplicatesEndToEnd, ScanRemoveAndRestore) {
  testenv::TempHome home;
  testenv::app();
  const std::string r = home / "Documents";
  // Two sets read whole (3 MB copies), one settled by heads and tails alone.
  for (const char* d : {"/a", "/b", "/c"}) writeFile(r + d + "/movie.mov", content(3'000'000, 1));
  for (const char* d : {"/a", "/b"}) writeFile(r + d + "/report.pdf", content(2'500'000, 2));
  for (const char* d : {"/a", "/b"}) writeFile(r + d + "/note.txt", content(120'000, 3));
  writeFile(r + "/a/other.bin", content(2'500'000, 4));  // same length as the reports, other bytes
  std::vector<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(r))
    if (e.is_regular_file()) written.push_back(e.path().string());
  const bool cold = dupfixture::uncache(written);  // digests are made for files read from the disk

  DuplicatesModel m;
  m.setRoot(QString::fromStdString(r));
  m.setMinMB(0.1);
  m.scan();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }));
  ASSERT_EQ(m.groups().size(), 3u);

  // A second scan in a new process: the cache answers for the three movies;
  // the two reports are read whole again (a pair gets no digest), and of
  // the rest at most 128 KiB of each file.
  const std::string out = testenv::commandOutput(std::string(VANTORO_DUPS) + " --min 104857 --io " + r + " 2>&1");
  if (cold) {
    const int64_t stretches = 2 * 2'500'000 + 8 * 131'072;
    const auto cacheBytes = int64_t(fs::file_size(HashCache::file()));
    std::smatch read;
    ASSERT_TRUE(std::regex_search(out, read, std::regex("rchar (\\d+)"))) << out;
    EXPECT_LE(std::stoll(read[1]), stretches + cacheBytes + 65'536) << out;
  }
  std::istringstream lines(out);
  int copies = 0;
  for (std::string line; std::getline(lines, line);) copies += line.starts_with(r + "/");
  EXPECT_EQ(copies, 7) << out;

  std::map<std::string, std::string> kept;  // each ticked copy -> a copy that stays
  for (const auto& g : m.groups())
    for (size_t i = 1; i < g.files.size(); ++i) kept[g.files[i].url] = g.files[0].url;
  ASSERT_EQ(kept.size(), 4u);
  const int64_t total = m.total();
  EXPECT_EQ(total, 2 * 3'000'000 + 2'500'000 + 120'000);
  m.remove();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.working(); }));
  EXPECT_EQ(m.status().toStdString(),
            "Moved " + ByteCountFormatter::string(total, ByteCountFormatter::Style::file, false) + " to the Trash");
  EXPECT_TRUE(m.groups().empty());

  History& history = History::shared();
  history.flush();
  const auto sessions = history.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_FALSE(sessions[0].source.has_value());
  ASSERT_EQ(sessions[0].items.size(), 4u);
  int64_t recorded = 0;
  for (const HistoryEntry& e : sessions[0].items) {
    ASSERT_TRUE(kept.count(e.original)) << e.original;
    EXPECT_FALSE(fs::exists(e.original));
    recorded += e.size;
  }
  EXPECT_EQ(recorded, total);
  for (const HistoryEntry& e : sessions[0].items) {
    EXPECT_EQ(history.restore(e), e.original);
    EXPECT_EQ(system(("cmp -s '" + e.original + "' '" + kept[e.original] + "'").c_str()), 0) << e.original;
  }
}
