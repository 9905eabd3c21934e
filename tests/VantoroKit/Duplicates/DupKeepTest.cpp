#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "VantoroKit/Duplicates/DupScanner.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Duplicates/DupFixture.h"

using dupfixture::paths;
using DupScanner::KeepPlaces;

namespace {

const KeepPlaces kMac{"/Users/me", "/Users/me/Pictures", "/Users/me/Downloads"};
// A desktop whose user-dirs file puts pictures and downloads elsewhere.
const KeepPlaces kMoved{"/home/me", "/data/Photos", "/data/Incoming"};

std::vector<FileItem> items(const std::vector<std::string>& urls) {
  std::vector<FileItem> out;
  for (const auto& u : urls) {
    FileItem f;
    f.url = u;
    f.size = 10;
    f.selected = true;
    out.push_back(f);
  }
  return out;
}

}  // namespace

TEST(DupKeep, PlaceScores) {
  const struct {
    const char* path;
    int score;
    const KeepPlaces& places;
  } cases[] = {
      {"/Users/me/Documents/a.pdf", 2, kMac},
      {"/Users/me/Movies/a.mov", 2, kMac},
      {"/Users/me/Pictures/a.jpg", 3, kMac},   // the pictures folder is the Photos library
      {"/Users/me/documents/a.pdf", 0, kMac},  // prefixes compare letter case too
      {"/Users/me/Documents", 0, kMac},        // the folder itself is not inside it
      {"/Users/me/Downloads/a.pdf", -2, kMac},
      {"/Users/me/Desktop/a.pdf", -2, kMac},
      {"/Users/me/Downloads/Lib.photoslibrary/x.jpg", 1, kMac},
      {"/Volumes/Disk/Old.PhotosLibrary/x.jpg", 3, kMac},
      {"/private/tmp/x.jpg", -3, kMac},
      {"/var/folders/zz/x.jpg", -3, kMac},
      {"/Users/me/Desktop/tmp/x copy.jpg", -6, kMac},
      {"/Users/me/.Trash/Temp/x.jpg", -3, kMac},  // once, however many such folders
      {"/x/Caches/f", -3, kMac},
      {"/x/caches", 0, kMac},  // the last component is not a folder name
      {"/x/Temporary Items/f", -3, kMac},
      {"/x/photo (1).jpg", -1, kMac},
      {"/x/photo copy.jpg", -1, kMac},
      {"/x/photo copy 2.jpg", -1, kMac},
      {"/x/photo 2.jpg", -1, kMac},
      {"/x/photo 12.jpg", 0, kMac},
      {"/x/Photo COPY.jpg", -1, kMac},
      {"/x/report copy.pdf", -1, kMac},
      {"/x/.hidden copy.txt", -1, kMac},  // a leading dot is skipped
      {"/x/photo copy.tar.gz", -1, kMac},
      {"/x/photo ٣.jpg", -1, kMac},  // any Unicode digit
      {"/x/photo (١٢).jpg", -1, kMac},
      {"/x/PHOTO ÇOPY.jpg", 0, kMac},
      {"/x/\xff copy.jpg", -1, kMac},   // not UTF-8: repaired for the rules only
      {"/x/ŞEHİR COPY.jpg", -1, kMac},  // full lower-casing, İ included
      {"/data/Photos/2021/a.jpg", 3, kMoved},
      {"/home/me/Pictures/a.jpg", 2, kMoved},
      {"/data/Incoming/a.jpg", -2, kMoved},
      {"/home/me/Downloads/a.jpg", -2, kMoved},
      {"/data/Incoming/Caches/a copy.jpg", -6, kMoved},
  };
  for (const auto& c : cases) EXPECT_EQ(DupScanner::placeScore(c.path, c.places), c.score) << c.path;
}

// The desktop's own folders come from its user-dirs file.
TEST(DupKeep, PlacesOfTheDesktopUserDirs) {
  testenv::TempHome home;
  testenv::writeFile(home / ".config/user-dirs.dirs",
                     "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\nXDG_PICTURES_DIR=\"$HOME/Fotos\"\n");
  const KeepPlaces places = KeepPlaces::current();
  EXPECT_EQ(places.home, home.path());
  EXPECT_EQ(places.pictures, home / "Fotos");
  EXPECT_EQ(places.downloads, home / "Incoming");
  // Scores against a plain folder of the same home (which lies under /tmp, itself -3).
  const int plain = DupScanner::placeScore(home / "Other/a.jpg", home.path());
  EXPECT_EQ(DupScanner::placeScore(home / "Incoming/a.jpg", home.path()) - plain, -2);
  EXPECT_EQ(DupScanner::placeScore(home / "Fotos/2020/a.jpg", home.path()) - plain, 3);
  EXPECT_EQ(DupScanner::placeScore(home / "Pictures/a.jpg", home.path()) - plain, 2);
}

TEST(DupKeep, KeepIndexByPolicy) {
  const struct {
    const char* name;
    DupKeep keep;
    std::vector<std::string> urls;
    std::unordered_map<std::string, double> created;
    int kept;
  } cases[] = {
      {"oldest keeps a copy without a creation time", DupKeep::oldest, {"/a/x", "/a/y"}, {{"/a/x", 5}}, 1},
      {"newest never does", DupKeep::newest, {"/a/y", "/a/x"}, {{"/a/x", 5}}, 1},
      {"newest of none known", DupKeep::newest, {"/a/x", "/a/y"}, {}, 0},
      {"newest", DupKeep::newest, {"/a/x", "/a/y", "/a/z"}, {{"/a/x", 1}, {"/a/y", 9}, {"/a/z", 3}}, 1},
      {"equal times and shapes: the first", DupKeep::oldest, {"/a/x", "/b/y"}, {{"/a/x", 1}, {"/b/y", 1}}, 0},
      {"equal times: fewer components", DupKeep::oldest, {"/a/b/x", "/a/yy"}, {}, 1},
      {"equal times and components: fewer characters", DupKeep::oldest, {"/a/xx", "/a/y"}, {}, 1},
      {"shortest path: components before characters",
       DupKeep::shortestPath,
       {"/a/b/c/x", "/a/long-folder-name/x"},
       {},
       1},
      {"shortest path: same shape, the older", DupKeep::shortestPath, {"/a/x", "/b/y"}, {{"/a/x", 7}, {"/b/y", 2}}, 1},
      // Characters are what a reader sees: "é" written as e + accent is one.
      {"shortest path: grapheme clusters", DupKeep::shortestPath, {"/a/abc", "/a/e\u0301e\u0301"}, {}, 1},
      {"shortest path: CR LF is one character", DupKeep::shortestPath, {"/a/abcd", "/a/\r\n\r\n"}, {}, 1},
      {"preferred: Documents over Downloads",
       DupKeep::preferred,
       {"/Users/me/Downloads/x", "/Users/me/Documents/x"},
       {},
       1},
      {"preferred: a photo library in Downloads over /private/tmp",
       DupKeep::preferred,
       {"/private/tmp/x", "/Users/me/Downloads/L.photoslibrary/x"},
       {},
       1},
      {"preferred: equal scores, the older",
       DupKeep::preferred,
       {"/Users/me/Music/x", "/Users/me/Movies/x"},
       {{"/Users/me/Music/x", 9}, {"/Users/me/Movies/x", 1}},
       1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DupScanner::keepIndex(items(c.urls), c.keep, c.created, kMac), c.kept) << c.name;
  }
  EXPECT_EQ(DupScanner::keepIndex({}, DupKeep::newest, {}, kMac), 0);
}

// The policy replaces every tick, and a fully ticked set gives nothing to remove.
TEST(DupKeep, ApplyAndRemovable) {
  DupGroup g;
  g.size = 10;
  g.files = items({"/a/x", "/a/y", "/a/z"});
  g.created = {{"/a/x", 3}, {"/a/y", 1}, {"/a/z", 2}};
  g.files[0].selected = false;  // the user's own ticks
  g.files[1].selected = true;
  g.files[2].selected = false;
  DupGroup oldest = DupScanner::apply(DupKeep::oldest, g, kMac);
  EXPECT_EQ(paths(oldest), (std::vector<std::string>{"/a/y", "/a/x", "/a/z"}));
  EXPECT_EQ(oldest.id, g.id);
  EXPECT_FALSE(oldest.files[0].selected);
  EXPECT_TRUE(oldest.files[1].selected && oldest.files[2].selected);
  EXPECT_EQ(oldest.wasted(), 20);
  DupGroup newest = DupScanner::apply(DupKeep::newest, oldest, kMac);
  EXPECT_EQ(paths(newest), (std::vector<std::string>{"/a/x", "/a/y", "/a/z"}));
  EXPECT_EQ(DupScanner::apply(DupKeep::oldest, DupGroup{}, kMac).files.size(), 0u);

  DupGroup all = newest;
  for (auto& f : all.files) f.selected = true;
  DupGroup none = newest;
  for (auto& f : none.files) f.selected = false;
  EXPECT_EQ(all.wasted(), 0);
  EXPECT_EQ(none.wasted(), 0);
  EXPECT_EQ(DupScanner::removable({all, newest, none}), (std::vector<std::string>{"/a/y", "/a/z"}));
}

TEST(DupKeep, RawValues) {
  for (DupKeep k : DupKeepText::all) EXPECT_EQ(DupKeepText::parse(DupKeepText::raw(k)), k);
  EXPECT_EQ(DupKeepText::raw(DupKeep::shortestPath), "shortestPath");
  EXPECT_EQ(DupKeepText::title(DupKeep::preferred), "Keep in preferred folders");
  for (const char* wrong : {"", "Oldest", "shortest", "preferred "})
    EXPECT_EQ(DupKeepText::parse(wrong), std::nullopt) << wrong;
}
