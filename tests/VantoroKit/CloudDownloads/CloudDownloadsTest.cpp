// The Cloud Downloads engine over a temporary home: the provider roots, the
// downloaded sizes (allocated blocks: sparse and evicted files count what
// they hold), the scan's order, and removal through the attribute provider.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "Platform/Services/Settings.h"
#include "VantoroKit/CloudDownloads/CloudDownloads.h"
#include "VantoroKit/Core/ScanCounter.h"
#include "tests/TestEnv.h"
#include "tests/TestWaits.h"
#include "tests/VantoroKit/CloudDownloads/CloudHome.h"

namespace {

namespace fs = std::filesystem;
using namespace cloudhome;
using CloudDownloads::Root;

const char* kStorage = "Library/CloudStorage/";
const char* kDrive = "Library/Mobile Documents/com~apple~CloudDocs";

// An empty home is an ordinary case: both calls give empty lists.
TEST(CloudDownloads, NoCloudFoldersGiveNoRootsAndNoEntries) {
  testenv::TempHome home;
  EXPECT_TRUE(CloudDownloads::roots().empty());
  EXPECT_TRUE(CloudDownloads::scan().empty());
}

// A Google Drive account folder is opened one level: A, B and notes.txt each become a root
// labelled "Google Drive · " and their name, while the dot folder is skipped. Box, OneDrive and
// Dropbox give one root each.
TEST(CloudDownloads, RootsFollowTheLabelTableWithICloudDriveLast) {
  testenv::TempHome home;
  for (const char* f :
       {"GoogleDrive-ann@example.com/A", "GoogleDrive-ann@example.com/B",
        "GoogleDrive-ann@example.com/.shortcut-targets", "Box-Box", "OneDrive-Personal", "Dropbox", "Nextbox Files"})
    fs::create_directories(home / (std::string(kStorage) + f));
  file(home / (std::string(kStorage) + "GoogleDrive-ann@example.com/notes.txt"), 10);  // a file is an account too
  fs::create_directories(home / kDrive);

  auto roots = CloudDownloads::roots();
  ASSERT_FALSE(roots.empty());
  EXPECT_EQ(roots.back(), (Root{"iCloud Drive", home / kDrive}));
  // Only the last place is fixed here. The other roots are compared as a set, so the order in
  // which the folder lists them doesn't matter.
  std::set<std::pair<std::string, std::string>> got;
  for (const Root& r : roots) got.insert({r.provider, r.url});
  const std::string s = home / kStorage;
  EXPECT_EQ(got, (std::set<std::pair<std::string, std::string>>{
                     {"Google Drive · A", s + "GoogleDrive-ann@example.com/A"},
                     {"Google Drive · B", s + "GoogleDrive-ann@example.com/B"},
                     {"Google Drive · notes.txt", s + "GoogleDrive-ann@example.com/notes.txt"},
                     {"Box", s + "Box-Box"},
                     {"OneDrive", s + "OneDrive-Personal"},
                     {"Dropbox", s + "Dropbox"},
                     {"Nextbox Files", s + "Nextbox Files"},
                     {"iCloud Drive", home / kDrive}}));
  // A set hides duplicates, so the sizes must match too.
  EXPECT_EQ(roots.size(), got.size());

  // Labels go by how the name begins, with case respected: "Boxcryptor" becomes "Box", but
  // "googledrive" matches nothing and stays as it is.
  struct Case {
    const char* name;
    const char* label;
  } cases[] = {{"GoogleDrive-x", "Google Drive"},
               {"Google Drive", "Google Drive"},
               {"OneDrive-Work", "OneDrive"},
               {"Dropbox (Personal)", "Dropbox"},
               {"Box", "Box"},
               {"Boxcryptor", "Box"},
               {"pCloud", "pCloud"},
               {"googledrive", "googledrive"}};
  for (const Case& c : cases) EXPECT_EQ(CloudDownloads::providerLabel(c.name), c.label) << c.name;
}

TEST(CloudDownloads, SizesAreAllocatedBytesWithHiddenFilesAndPackagesButNoDSStore) {
  testenv::TempHome home;
  const std::string item = home / (std::string(kStorage) + "Dropbox/Project");
  file(item + "/a.bin", 100'000);
  file(item + "/.hidden", 20'000);
  file(item + "/Tool.app/Contents/MacOS/tool", 30'000);
  file(item + "/.DS_Store", 50'000);
  sparse(item + "/disk.img", 50'000'000, 4096);  // 50 MB long, one block held
  Provider provider;
  // The provider must be in use before evict. Eviction gives back the blocks and leaves the
  // length, so this file adds 0 to the total though it is still 200,000 bytes long.
  evictable(item + "/evicted.bin", 200'000);
  ASSERT_EQ(provider->evict(item + "/evicted.bin"), std::nullopt);
  EXPECT_EQ(allocated(item + "/evicted.bin"), 0);
  EXPECT_EQ(length(item + "/evicted.bin"), 200'000);

  // Only blocks of files are added up: the folders' own blocks, .DS_Store and the evicted file
  // have no part in the sum.
  const int64_t expected = allocated(item + "/a.bin") + allocated(item + "/.hidden") +
                           allocated(item + "/Tool.app/Contents/MacOS/tool") + allocated(item + "/disk.img");
  EXPECT_LT(allocated(item + "/disk.img"), 100'000);
  // Nine items get counted below Project: a.bin, .hidden, the folders Tool.app, Contents and
  // MacOS, tool, .DS_Store, disk.img and evicted.bin. Project itself is not one of them.
  ScanCounter counter;
  {
    // The binding is how the counter reaches downloadedSize, which has no parameter for it; it
    // ends with this block, before the sizes measured further down.
    ScanCounter::Binding bound(&counter);
    EXPECT_EQ(CloudDownloads::downloadedSize(item), expected);
  }
  // Every item looked at counts, folders and the ".DS_Store" included.
  EXPECT_EQ(counter.snapshot().files, 9);
  EXPECT_EQ(counter.snapshot().bytes, expected);

  // A single file, or a link (not followed), is its own size.
  EXPECT_EQ(CloudDownloads::downloadedSize(item + "/a.bin"), allocated(item + "/a.bin"));
  // `allocated` uses lstat, so the value expected for the link is the link's own blocks and not
  // those of Project.
  fs::create_directory_symlink(item, home / "link");
  EXPECT_EQ(CloudDownloads::downloadedSize(home / "link"), allocated(home / "link"));
  // A missing path measures 0, unlike the helper `allocated`, which gives -1.
  EXPECT_EQ(CloudDownloads::downloadedSize(home / "missing"), 0);
}

TEST(CloudDownloads, ScanListsDownloadedItemsLargestFirstKeepingTheOrderOfEqualOnes) {
  testenv::TempHome home;
  const std::string dropbox = home / (std::string(kStorage) + "Dropbox");
  const std::string drive = home / kDrive;
  file(dropbox + "/small.txt", 4096);
  file(dropbox + "/Big/x.bin", 400'000);
  file(dropbox + "/.dropbox.cache/junk", 400'000);  // hidden top-level items are not entries
  // It has a length but no blocks, so it is measured and then left out of the list, as is the
  // empty folder below.
  sparse(dropbox + "/online-only.bin", 1'000'000, 0);
  fs::create_directories(dropbox + "/Empty");
  file(drive + "/same.txt", 4096);

  ScanCounter counter;
  std::vector<CloudEntry> entries;
  {
    ScanCounter::Binding bound(&counter);
    entries = CloudDownloads::scan();
  }
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].url, dropbox + "/Big");
  EXPECT_EQ(entries[0].provider, "Dropbox");
  EXPECT_EQ(entries[0].name, "Big");
  EXPECT_EQ(entries[0].downloaded, allocated(dropbox + "/Big/x.bin"));
  EXPECT_FALSE(entries[0].selected);
  EXPECT_EQ(entries[0].keptOffline, 0);
  // Equal sizes: Dropbox's root comes before iCloud Drive, which is always last.
  EXPECT_EQ(entries[1].url, dropbox + "/small.txt");
  EXPECT_EQ(entries[2].url, drive + "/same.txt");
  EXPECT_EQ(entries[2].provider, "iCloud Drive");
  // Steps count the top-level items measured, not the entries listed: five here against three
  // entries. The hidden .dropbox.cache is not a step.
  const auto s = counter.snapshot();
  EXPECT_EQ(s.phase, "Measuring cloud folders");
  EXPECT_EQ(s.steps, 5);  // small.txt, Big, online-only.bin, Empty, same.txt
  EXPECT_EQ(s.done, 5);
}

// Each case sets a file's marks and says where it must end up: evicted, kept because it is set to
// stay offline, or counted as not uploaded. The last also takes in local files, conflicts and
// evictions that fail for other reasons.
TEST(CloudDownloads, RemovalEvictsOnlyEligibleFilesAndCountsTheRest) {
  testenv::TempHome home;
  Provider provider;
  const std::string item = home / (std::string(kStorage) + "Dropbox/Item");
  struct Case {
    const char* name;
    bool ubiquitous, uploaded, conflict;
    // The text names the error an eviction fails with. "wrapped" puts it one level down inside
    // another error: -2008 is still recognised there, but not two levels down.
    const char* pinned;  // nullptr: not pinned
    enum { freed, offline, notUploaded } outcome;
  } cases[] = {
      {"plain.bin", true, true, false, nullptr, Case::freed},
      {"pinned.bin", true, true, false, "", Case::offline},
      {"kept-local.bin", true, true, false, "-2006", Case::offline},
      {"pinned-underneath.bin", true, true, false, "wrapped -2008", Case::offline},
      {"pinned-deeper.bin", true, true, false, "wrapped wrapped -2008", Case::notUploaded},
      {"other-failure.bin", true, true, false, "-1005", Case::notUploaded},
      {"local.bin", false, false, false, nullptr, Case::notUploaded},
      {"pending.bin", true, false, false, nullptr, Case::notUploaded},
      {"conflict.bin", true, true, true, nullptr, Case::notUploaded},
  };
  // `freed`, `offline` and `all` are bytes, `notUploaded` is a number of files: pinned.bin adds
  // its allocated size to `offline`, pending.bin adds just 1. Five of the nine cases end as not
  // uploaded.
  int64_t freed = 0, offline = 0, notUploaded = 0, all = 0;
  for (const Case& c : cases) {
    const std::string f = item + "/" + c.name;
    file(f, 10'000);
    if (c.ubiquitous) CloudProvider::AttributeProvider::mark(f, "ubiquitous");
    if (c.uploaded) CloudProvider::AttributeProvider::mark(f, "uploaded");
    if (c.conflict) CloudProvider::AttributeProvider::mark(f, "conflict");
    if (c.pinned) CloudProvider::AttributeProvider::mark(f, "pinned", c.pinned);
    const int64_t size = allocated(f);
    all += size;
    (c.outcome == Case::freed     ? freed
     : c.outcome == Case::offline ? offline
                                  : notUploaded) += c.outcome == Case::notUploaded ? 1 : size;
  }
  // Marked so that it could be evicted, so its blocks can only stay if the removal skips it by
  // name. It is left out of `all` as well.
  evictable(item + "/.DS_Store", 10'000);     // never read
  evictable(item + "/Sub/deep.bin", 10'000);  // folders are entered
  freed += allocated(item + "/Sub/deep.bin");
  all += allocated(item + "/Sub/deep.bin");
  sparse(item + "/evicted.bin", 10'000, 0);  // nothing held: passed over, not counted
  cloudItem(item + "/evicted.bin");
  evictable(home / (std::string(kStorage) + "Dropbox/single.bin"), 10'000);
  const std::string single = home / (std::string(kStorage) + "Dropbox/single.bin");
  const int64_t singleSize = allocated(single);

  // The counter should end at 11 files: the nine cases, Sub/deep.bin and single.bin. Neither
  // evicted.bin, which holds nothing, nor .DS_Store is counted.
  ScanCounter counter;
  auto r = CloudDownloads::removeDownloads({item, single}, &counter);
  EXPECT_EQ(r.freed, freed + singleSize);
  EXPECT_EQ(r.notUploaded, notUploaded);
  // Bytes kept offline are filed under the path that was asked for, not under each pinned file.
  // `single` kept nothing, so it has no key at all.
  EXPECT_EQ(r.offline, (std::map<std::string, int64_t>{{item, offline}}));
  for (const Case& c : cases) EXPECT_EQ(allocated(item + "/" + c.name) == 0, c.outcome == Case::freed) << c.name;
  EXPECT_EQ(allocated(item + "/Sub/deep.bin"), 0);
  EXPECT_EQ(length(item + "/Sub/deep.bin"), 10'000);
  EXPECT_GT(allocated(item + "/.DS_Store"), 0);
  EXPECT_EQ(allocated(single), 0);
  // Every regular file holding bytes counts as handled, evicted or not.
  EXPECT_EQ(counter.snapshot().files, int64_t(std::size(cases)) + 2);
  // Bytes cover the files that stayed too, so this is more than `freed`.
  EXPECT_EQ(counter.snapshot().bytes, all + singleSize);
  for (const auto& call : provider->calls()) EXPECT_NE(fs::path(call.path).filename(), ".DS_Store");

  // Again, with no counter: the evicted files are passed over now.
  r = CloudDownloads::removeDownloads({item}, nullptr);
  // What was evicted holds no blocks now, so nothing more is freed, while the same five files are
  // counted as not uploaded again.
  EXPECT_EQ(r.freed, 0);
  EXPECT_EQ(r.notUploaded, notUploaded);
  // No paths give an empty result even with a counter passed.
  EXPECT_EQ(CloudDownloads::removeDownloads({}, &counter), CloudDownloads::Removal{});
}

// By position the batches are 0 to 255, 256 to 511 and 512 to 599. The hook makes chosen files
// wait on the progress of others instead of on fixed delays, and notes which slow files were
// unfinished when each file began.
TEST(CloudDownloads, SixHundredFilesAreEvictedInBatchesOf256OneAfterAnother) {
  testenv::TempHome home;
  Provider provider;
  const std::string item = home / (std::string(kStorage) + "Dropbox/Photos");
  for (int i = 0; i < 600; ++i) evictable(item + "/p" + std::to_string(i) + ".jpg", 4096);
  // The order the folder lists its files in decides the batches.
  std::vector<std::string> order;
  for (const auto& e : fs::directory_iterator(item)) order.push_back(e.path());
  ASSERT_EQ(order.size(), 600u);
  // From path to place in the listing, so that the hook can tell a file's batch as p / 256. This
  // relies on the removal listing the folder in the same order.
  std::map<std::string, size_t> position;
  for (size_t i = 0; i < order.size(); ++i) position[order[i]] = i;
  // Some files are slow. A batch's last file holds up the next batch; a
  // file in the middle of a batch holds up nothing: the others go on.
  const std::vector<size_t> slow = {127, 255, 383, 511};
  // All keys are put in before the removal starts. The hook only looks them up, so several threads
  // can use the map at once without a lock; the values are atomic.
  std::map<size_t, std::atomic<bool>> finished;
  for (size_t p : slow) finished[p] = false;
  std::mutex mu;
  std::map<size_t, std::set<size_t>> sleeping;  // guarded by mu: file -> slow files still sleeping when it began
  std::vector<std::atomic<bool>> begun(600);
  // 600 files make three batches, of 256, 256 and 88.
  std::vector<std::atomic<int>> batchDone(3);  // the files of each batch of 256 that are through
  // Runs on several threads at the same time, so what it shares is atomic, guarded by `mu` or only
  // read.
  provider->beforeEvict = [&](const std::string& path) {
    const size_t p = position.at(path);
    {
      // The note must be made before `begun[p]` is set. File 127 stays unfinished until 128 has
      // begun, so 128 is certain to see it as sleeping; with the order turned round, 127 could
      // finish first and the check at the end would fail by chance.
      std::lock_guard lock(mu);
      for (size_t s : slow)
        if (s != p && !finished.at(s)) sleeping[p].insert(s);
    }
    begun[p] = true;
    // For 127 the next file is 128, in the same batch. For 255 the next one belongs to the
    // following batch and must not begin yet, so it waits for the other 255 files of its own batch
    // instead; it has not added itself to `batchDone` at that point.
    if (finished.count(p)) {
      // In the middle of a batch, slow until the next file began beside it;
      // last of a batch, until the rest of its batch is through, by when a
      // next batch that did not wait would have begun.
      if ((p + 1) % 256 != 0)
        EXPECT_TRUE(testenv::pollUntil([&] { return begun[p + 1].load(); })) << p;
      else
        EXPECT_TRUE(testenv::pollUntil([&] { return batchDone[p / 256] == 255; })) << p;
      finished.at(p) = true;
    }
    // Comes after the wait, so a slow file counts as through only once it has stopped sleeping.
    ++batchDone[p / 256];
  };

  // The files are all written with 4096 bytes, so one size stands for each of them.
  const int64_t each = allocated(order[0]);
  auto r = CloudDownloads::removeDownloads({item}, nullptr);
  EXPECT_EQ(r.freed, 600 * each);
  const auto calls = provider->calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.what == "evict"; }), 600);
  // Files from 256 on must not have begun while 255 slept, and those from 512 on not while 511 did
  // either.
  for (size_t p = 256; p < 600; ++p) {
    EXPECT_FALSE(sleeping[p].count(255)) << p;
    if (p >= 512) {
      EXPECT_FALSE(sleeping[p].count(511)) << p;
    }
  }
  // The files after a slow one in the same batch did not wait for it.
  EXPECT_TRUE(sleeping[128].count(127));
  EXPECT_TRUE(sleeping[384].count(383));
}

// Both the domain and the code decide: -2008 counts under NSFileProviderErrorDomain but not under
// NSCocoaErrorDomain.
TEST(CloudDownloads, KeptOfflineErrorsAreTheProvidersOwnToOneLevelDown) {
  using CloudProvider::Error;
  // Makes an unrelated error whose underlying error is `e`; applied twice, it puts `e` two levels
  // down, which is too deep to be found.
  auto wrap = [](Error e) { return Error{"NSCocoaErrorDomain", 256, std::make_shared<const Error>(std::move(e))}; };
  const Error pinned{"NSFileProviderErrorDomain", -2008, nullptr};
  const Error keptLocal{"NSFileProviderErrorDomain", -2006, nullptr};
  struct Case {
    Error error;
    bool kept;
  } cases[] = {
      {pinned, true},
      {keptLocal, true},
      {wrap(pinned), true},
      {wrap(keptLocal), true},
      {wrap(wrap(pinned)), false},
      {Error{"NSFileProviderErrorDomain", -1005, nullptr}, false},
      {Error{"NSCocoaErrorDomain", -2008, nullptr}, false},
      {wrap(Error{"NSPOSIXErrorDomain", 1, nullptr}), false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(CloudDownloads::isKeptOffline(cases[i].error), cases[i].kept) << i;
}

// One value of another type empties the whole map: with "/b" stored as text, "/a" is lost too. The
// 7,000,000,000 makes sure that sizes beyond 32 bits survive.
TEST(CloudDownloads, StoredKeptOfflineMapReadsOnlyADictionaryOfIntegers) {
  testenv::TempHome home;
  Settings& settings = Settings::standard();
  EXPECT_TRUE(CloudDownloads::keptOffline().empty());
  settings.set(CloudDownloads::kKeptOfflineKey,
               SettingsDictionary{{"/a", SettingsValue{int64_t{5}}}, {"/b", SettingsValue{int64_t{7'000'000'000}}}});
  EXPECT_EQ(CloudDownloads::keptOffline(), (std::map<std::string, int64_t>{{"/a", 5}, {"/b", 7'000'000'000}}));
  settings.set(CloudDownloads::kKeptOfflineKey,
               SettingsDictionary{{"/a", SettingsValue{int64_t{5}}}, {"/b", SettingsValue{std::string("7")}}});
  EXPECT_TRUE(CloudDownloads::keptOffline().empty());
  settings.set(CloudDownloads::kKeptOfflineKey, int64_t{5});
  EXPECT_TRUE(CloudDownloads::keptOffline().empty());
}

}  // namespace
