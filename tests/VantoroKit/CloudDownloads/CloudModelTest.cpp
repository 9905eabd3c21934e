// The Cloud Downloads model over a temporary home and the attribute
// provider: a removal's result line, the stored kept-offline map and the
// notes it puts on rescanned entries, and the busy guard.
#include <gtest/gtest.h>

#include <atomic>

#include "Platform/Services/NotificationCenter.h"
#include "Platform/Services/Settings.h"
#include "Platform/Text/ByteCountFormatter.h"
#include "VantoroKit/CloudDownloads/CloudEntryList.h"
#include "VantoroKit/CloudDownloads/CloudModel.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/CleanCount.h"
#include "tests/VantoroKit/CloudDownloads/CloudHome.h"
#include "tests/VantoroKit/ModelTestSupport.h"

namespace {

using namespace cloudhome;
using namespace std::chrono_literals;

// Allocated sizes depend on the file system's blocks, so expected lines are formatted from
// measured values instead of written out.
std::string fmt(int64_t bytes) { return ByteCountFormatter::string(bytes, ByteCountFormatter::Style::file, false); }

// The pointer leads into the model's entries, so use it before a scan or removal replaces them;
// null when no entry has the url.
const CloudEntry* entry(const CloudModel& m, const std::string& url) {
  for (const CloudEntry& e : m.entries())
    if (e.url == url) return &e;
  return nullptr;
}

// Selects through the list's setData, as a view would. It sets true and doesn't toggle, and a url
// that isn't listed changes nothing.
void tick(CloudModel& m, const std::string& url) {
  CloudEntryList* list = m.list();
  for (int row = 0; row < list->rowCount(); ++row) {
    const QModelIndex at = list->index(row);
    if (list->data(at, int(CloudEntryList::Role::url)).toString().toStdString() == url)
      list->setData(at, true, int(CloudEntryList::Role::selected));
  }
}

// A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
// the test as well.
void scanned(CloudModel& m) {
  m.scan();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }));
}

TEST(CloudModel, RemovalReportsWhatStayedAndAnnotatesTheRescan) {
  testenv::TempHome home;
  Provider provider;
  const std::string dropbox = home / "Library/CloudStorage/Dropbox";
  const std::string docs = dropbox + "/Docs", other = dropbox + "/Other", gone = dropbox + "/Gone";
  evictable(docs + "/a.bin", 300'000);
  evictable(docs + "/pinned.bin", 100'000);
  CloudProvider::AttributeProvider::mark(docs + "/pinned.bin", "pinned", "");
  for (const char* f : {"/draft1.txt", "/draft2.txt"}) {
    file(docs + f, 10'000);
    cloudItem(docs + f, /*uploaded=*/false);
  }
  evictable(other + "/b.bin", 50'000);
  // Other's stored note doesn't hold b.bin back: the removal goes by the marks on the files, and
  // only pinned.bin is pinned. So b.bin counts as freed.
  const int64_t freed = allocated(docs + "/a.bin") + allocated(other + "/b.bin"),
                pinned = allocated(docs + "/pinned.bin");
  const int64_t drafts = allocated(docs + "/draft1.txt") + allocated(docs + "/draft2.txt");
  // Earlier removals left notes: Other's is larger than what it now holds; Gone is gone.
  Settings::standard().set(CloudDownloads::kKeptOfflineKey,
                           SettingsDictionary{{docs, SettingsValue{int64_t{1}}},
                                              {other, SettingsValue{int64_t{900'000'000}}},
                                              {gone, SettingsValue{int64_t{42}}}});

  testenv::CleanCount cleaned;
  // Taken before removeDownloads runs, so it shows the phase and expected bytes that the model
  // itself set on the counter.
  std::optional<ScanCounter::Snapshot> during;
  CloudModel m(
      CloudDownloads::scan,
      [&](const std::vector<std::string>& urls, ScanCounter* counter) {
        during = counter->snapshot();
        return CloudDownloads::removeDownloads(urls, counter);
      },
      0ms, nullptr);
  EXPECT_FALSE(m.scanned());
  ASSERT_NO_FATAL_FAILURE(scanned(m));
  EXPECT_TRUE(m.scanned());
  ASSERT_EQ(m.entries().size(), 2u);
  EXPECT_EQ(m.entries()[0].url, docs);
  EXPECT_EQ(m.entries()[0].keptOffline, 1);
  EXPECT_EQ(m.entries()[1].keptOffline, m.entries()[1].downloaded);  // never more than it holds
  EXPECT_EQ(m.total(), m.entries()[0].downloaded + m.entries()[1].downloaded);
  EXPECT_EQ(m.providers(), QStringList{"Dropbox"});

  // The selected size is what an entry holds less what its note says is kept. Other's note of
  // 900,000,000 was cut down to its whole size, which leaves 0; Docs, with a note of 1, adds its
  // size less 1.
  tick(m, other);
  EXPECT_EQ(m.selectedSize(), 0);  // all of it is kept offline
  tick(m, docs);
  const int64_t docsSize = entry(m, docs)->downloaded;
  EXPECT_EQ(m.selectedSize(), docsSize - 1);

  // `scanning` is true during a removal too, so one flag turns away both a second removal and a
  // scan.
  m.removeSelected();
  EXPECT_TRUE(m.scanning());
  m.removeSelected();  // refused while one runs
  m.scan();
  // Waits for the line and not for `scanning`: by the time it shows, the rescan is finished and
  // the entries below are the new ones.
  ASSERT_TRUE(testenv::waitUntil([&] { return m.hasStatus(); }));
  EXPECT_FALSE(m.scanning());
  ASSERT_TRUE(during);
  EXPECT_EQ(during->phase, "Removing downloads");
  EXPECT_EQ(during->expectedBytes, docsSize - 1);
  EXPECT_EQ(m.status().toStdString(), "Released " + fmt(freed) + " · " + fmt(pinned) +
                                          " kept: set to stay available offline · 2 not yet uploaded, kept");
  // The refused second removal must not post a clean of its own.
  EXPECT_EQ(cleaned.count, 1);
  // Docs now holds what stayed; Other gave up its note (all of it went); Gone keeps its note.
  EXPECT_EQ(CloudDownloads::keptOffline(), (std::map<std::string, int64_t>{{docs, pinned}, {gone, 42}}));
  // Other holds nothing after the removal, so the rescan doesn't list it.
  ASSERT_EQ(m.entries().size(), 1u);
  EXPECT_EQ(m.entries()[0].url, docs);
  // The drafts stay in Docs but are not part of its note, which covers pinned bytes only.
  EXPECT_EQ(m.entries()[0].downloaded, pinned + drafts);
  EXPECT_EQ(m.entries()[0].keptOffline, pinned);
  EXPECT_FALSE(m.entries()[0].selected);
  EXPECT_EQ(m.selectedSize(), 0);

  // A scan clears the line.
  ASSERT_NO_FATAL_FAILURE(scanned(m));
  EXPECT_FALSE(m.hasStatus());
}

// The released part is there even at zero, while the other two appear only when they are not zero.
// Kept bytes are summed over the folders, 300,000 and 200,000 giving 500 KB; files not uploaded
// are given as a count.
TEST(CloudModel, ResultLineNamesOnlyWhatHappened) {
  auto line = [](int64_t freed, int64_t notUploaded, std::map<std::string, int64_t> offline) {
    CloudDownloads::Removal r;
    r.freed = freed;
    r.notUploaded = notUploaded;
    r.offline = std::move(offline);
    return CloudModel::resultLine(r).toStdString();
  };
  EXPECT_EQ(line(0, 0, {}), "Released 0 bytes");
  EXPECT_EQ(line(2'000'000, 0, {}), "Released 2 MB");
  EXPECT_EQ(line(0, 0, {{"/a", 300'000}, {"/b", 200'000}}),
            "Released 0 bytes · 500 KB kept: set to stay available offline");
  EXPECT_EQ(line(1'200'000'000, 5, {{"/a", 300'000'000}}),
            "Released 1.2 GB · 300 MB kept: set to stay available offline · 5 not yet uploaded, kept");
  EXPECT_EQ(line(1'000, 1, {}), "Released 1 KB · 1 not yet uploaded, kept");
}

}  // namespace
