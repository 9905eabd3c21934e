// The Similar Photos model over real pictures in a private home: the real
// finder and prints, the real Trash.
#include "VantoroKit/SimilarPhotos/SimilarModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "Platform/Text/ByteCountFormatter.h"
#include "VantoroKit/Components/FileItemList.h"
#include "VantoroKit/Core/FS.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/ModelTestSupport.h"
#include "tests/VantoroKit/SimilarPhotos/SimilarFixture.h"

namespace fs = std::filesystem;
using similarfixture::Kind;
using similarfixture::pathsOf;
using similarfixture::photo;

namespace {

// Groups of 2, 3 and 4 photos and one photo like no other in `folder`.
void buildGroups(const std::string& folder) {
  const std::vector<std::pair<uint32_t, std::vector<Kind>>> sets = {
      {1, {Kind::jpeg, Kind::half}},
      {2, {Kind::png, Kind::jpeg, Kind::rough}},
      {3, {Kind::tiff, Kind::png, Kind::jpeg, Kind::half}},
      {4, {Kind::jpeg}},
  };
  for (const auto& [seed, kinds] : sets)
    for (size_t i = 0; i < kinds.size(); ++i) {
      const std::string path = folder + "/s" + std::to_string(seed) + "-" + std::to_string(i) +
                               (kinds[i] == Kind::png    ? ".png"
                                : kinds[i] == Kind::tiff ? ".tif"
                                                         : ".jpg");
      ASSERT_TRUE(photo(path, seed, kinds[i]));
      ASSERT_GT(fs::file_size(path), 20'000u) << path;
    }
}

void scanned(SimilarModel& m, const std::string& root) {
  m.setRoot(QString::fromStdString(root));
  m.scan();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }, 30000));
}

void removed(SimilarModel& m) {
  m.remove();
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.working(); }, 30000));
}

const SimilarGroup* groupOf(const SimilarModel& m, size_t photos) {
  for (const auto& g : m.groups())
    if (g.files.size() == photos) return &g;
  return nullptr;
}

QString qs(const Uuid& id) { return QString::fromStdString(id.string()); }

void tick(SimilarModel& m, const SimilarGroup& g, size_t i, bool on = true) { m.pick(qs(g.id), qs(g.files[i].id), on); }

}  // namespace

// At first the pictures folder: home's Pictures, or the one the user-dirs file names.
TEST(SimilarModel, StartsInThePicturesFolder) {
  testenv::TempHome home;
  testenv::app();
  EXPECT_EQ(SimilarModel().rootPath(), home / "Pictures");
  testenv::writeFile(home / ".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  SimilarModel m;
  EXPECT_EQ(m.rootPath(), home / "Bilder");
  EXPECT_FALSE(m.hasStatus());
  EXPECT_EQ(m.total(), 0);
}

TEST(SimilarModel, ScanFindsGroupsAndSaysWhenThereAreNone) {
  testenv::TempHome home;
  testenv::app();
  buildGroups(home / "Pictures");
  SimilarModel m;
  int scans = 0;
  QObject::connect(&m, &SimilarModel::scanningChanged, [&] { scans += m.scanning(); });
  m.scan();
  m.scan();  // refused while the first runs
  ASSERT_TRUE(testenv::waitUntil([&] { return !m.scanning(); }, 30000));
  EXPECT_EQ(scans, 1);
  const std::string r = home / "Pictures";
  // Most photos first; in each group the largest file first.
  const std::vector<std::vector<std::string>> want = {
      {r + "/s3-0.tif", r + "/s3-1.png", r + "/s3-2.jpg", r + "/s3-3.jpg"},
      {r + "/s2-0.png", r + "/s2-1.jpg", r + "/s2-2.jpg"},
      {r + "/s1-0.jpg", r + "/s1-1.jpg"}};
  EXPECT_EQ(pathsOf(m.groups()), want);
  EXPECT_FALSE(m.hasStatus());
  EXPECT_EQ(m.rows()->count(), 3 + 9);  // three headers, nine photos
  EXPECT_EQ(m.extraCount(), 6);

  testenv::writeFile(home / "Other/readme.txt", "no photos");
  ASSERT_TRUE(photo(home / "Other/lone.jpg", 9, Kind::jpeg));
  scanned(m, home / "Other");
  EXPECT_TRUE(m.groups().empty());
  EXPECT_EQ(m.status(), "No similar photos");
}

// The removal cases in one pass: a group with every photo ticked is
// neither counted nor moved; a group of four with one ticked keeps three; a
// group of three with two ticked, one of which cannot be moved, keeps the
// largest and the failed one, still ticked; the status counts freed bytes only.
TEST(SimilarModel, RemoveMovesTickedPhotosAndKeepsOneOfEachGroup) {
  testenv::TempHome home;
  testenv::app();
  buildGroups(home / "Pictures");
  SimilarModel m;
  scanned(m, home / "Pictures");
  ASSERT_EQ(m.groups().size(), 3u);
  const SimilarGroup two = *groupOf(m, 2), three = *groupOf(m, 3), four = *groupOf(m, 4);
  tick(m, two, 0);
  tick(m, two, 1);
  tick(m, three, 1);
  tick(m, three, 2);
  tick(m, four, 3);
  EXPECT_EQ(m.total(), three.files[1].size + three.files[2].size + four.files[3].size);
  EXPECT_EQ(m.extraSelected(), 4);
  fs::remove(three.files[2].url);                                                    // gone meanwhile: its move fails
  const int64_t freed = FS::size(three.files[1].url) + FS::size(four.files[3].url);  // measured when moved

  removed(m);
  EXPECT_EQ(m.status().toStdString(),
            "Moved " + ByteCountFormatter::string(freed, ByteCountFormatter::Style::file, false) + " to the Trash");
  EXPECT_TRUE(fs::exists(two.files[0].url) && fs::exists(two.files[1].url));
  EXPECT_FALSE(fs::exists(three.files[1].url));
  EXPECT_FALSE(fs::exists(four.files[3].url));
  ASSERT_EQ(m.groups().size(), 3u);
  EXPECT_EQ(m.groups()[0].id, four.id);
  EXPECT_EQ(pathsOf({m.groups()[0]}),
            (std::vector<std::vector<std::string>>{{four.files[0].url, four.files[1].url, four.files[2].url}}));
  const SimilarGroup& left3 = m.groups()[1];
  EXPECT_EQ(pathsOf({left3}), (std::vector<std::vector<std::string>>{{three.files[0].url, three.files[2].url}}));
  EXPECT_FALSE(left3.files[0].selected);
  EXPECT_TRUE(left3.files[1].selected);
  EXPECT_EQ(m.groups()[2].id, two.id);  // every photo ticked: left whole
  EXPECT_TRUE(m.groups()[2].files[0].selected && m.groups()[2].files[1].selected);

  // Ticking only the largest of the pair moves it, and the pair is gone.
  tick(m, two, 1, false);
  removed(m);
  EXPECT_FALSE(fs::exists(two.files[0].url));
  EXPECT_EQ(m.groups().size(), 2u);
}

// A group whose unticked photo changed since the scan is left alone; with
// nothing ticked the Trash is still asked and nothing is moved.
TEST(SimilarModel, RemoveSkipsGroupsWhoseKeptPhotoChanged) {
  testenv::TempHome home;
  testenv::app();
  buildGroups(home / "Pictures");
  SimilarModel m;
  scanned(m, home / "Pictures");
  removed(m);
  EXPECT_EQ(m.status(), "Moved 0 bytes to the Trash");
  EXPECT_EQ(m.groups().size(), 3u);

  m.setExtraSelected(true);
  EXPECT_EQ(m.extraSelected(), 6);
  const SimilarGroup three = *groupOf(m, 3);
  ASSERT_TRUE(photo(three.files[0].url, 7, Kind::rough));  // replaced by something smaller
  removed(m);
  // The pair's and the four's extra photos moved; the three's two were left
  // alone, and the line counts only what was freed.
  EXPECT_TRUE(m.status().startsWith("Moved ") && m.status().endsWith(" to the Trash") &&
              m.status() != "Moved 0 bytes to the Trash")
      << m.status().toStdString();
  EXPECT_EQ(pathsOf(m.groups()), pathsOf({three}));
  for (const auto& f : three.files) EXPECT_TRUE(fs::exists(f.url)) << f.url;
}

TEST(SimilarModel, PruneDropsMissingPhotosAndSmallGroups) {
  testenv::TempHome home;
  testenv::app();
  buildGroups(home / "Pictures");
  SimilarModel m;
  scanned(m, home / "Pictures");
  int changes = 0;
  QObject::connect(&m, &SimilarModel::groupsChanged, [&] { ++changes; });
  m.prune({home / "nothing.jpg"});
  EXPECT_EQ(changes, 0);
  const SimilarGroup two = *groupOf(m, 2), four = *groupOf(m, 4);
  m.prune({two.files[1].url, four.files[0].url});
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(m.groups().size(), 2u);
  EXPECT_EQ(groupOf(m, 3)->files.size(), 3u);
  // Two photos of the first group of three go from disk: it is left with one.
  fs::remove(m.groups()[0].files[1].url);
  fs::remove(m.groups()[0].files[2].url);
  m.pruneMissing();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(m.groups().size(), 1u);
}

// Photos the scan could not compare are listed by path, each with the
// reason in the page's words: a picture refused for declaring more than its
// size carries, a file that is no picture, a picture cut short. A prune drops
// the ones gone from disk; the next scan starts the list afresh.
TEST(SimilarModel, PhotosNotComparedAreListedWithTheirReason) {
  testenv::TempHome home;
  testenv::app();
  const std::string r = home / "Pictures";
  ASSERT_TRUE(photo(r + "/a.jpg", 1, Kind::jpeg));
  ASSERT_TRUE(photo(r + "/b.jpg", 1, Kind::half));
  testenv::writeFile(r + "/notes.jpg", std::string(30'000, 'x'));
  ASSERT_TRUE(imagewriters::writeFlatPng(r + "/flat.png", 5000, 4000, false, false));
  ASSERT_GT(fs::file_size(r + "/flat.png"), 20'000u);
  const std::string whole = testenv::readFile(r + "/a.jpg");
  testenv::writeFile(r + "/cut.jpg", whole.substr(0, whole.size() * 2 / 3));

  SimilarModel m;
  scanned(m, r);
  ASSERT_EQ(m.groups().size(), 1u);
  EXPECT_EQ(m.groups()[0].files.size(), 2u);
  EXPECT_FALSE(m.hasStatus());
  auto listed = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const FileItem& f : m.unread()->items()) out.emplace_back(f.url, f.label.value_or(""));
    return out;
  };
  using Listed = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(listed(), (Listed{{r + "/cut.jpg", "Couldn't be read"},
                              {r + "/flat.png", "Refused: too much to decode for its size"},
                              {r + "/notes.jpg", "Not a picture"}}));
  EXPECT_EQ(m.unread()->items()[2].size, 30'000);

  fs::remove(r + "/notes.jpg");
  m.pruneMissing();
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_EQ(m.groups().size(), 1u);

  scanned(m, home / "Other");
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(m.status(), "No similar photos");
}
