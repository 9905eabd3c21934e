#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Files/Files.h"
#include "VantoroKit/Organizer/Organizer.h"
#include "tests/TestEnv.h"

namespace fs = std::filesystem;
using Organizer::Kind;
using Organizer::Move;
using Organizer::Planned;

namespace {

constexpr double kDay = 86'400;

// Two days from now: every file made by the test is old enough then.
Organizer::Date later() { return std::chrono::system_clock::now() + std::chrono::hours(48); }

// Whether files made in `folder` get a creation time; planning needs one.
bool keepsCreationTimes(const std::string& folder) {
  testenv::writeFile(folder + "/.probe", "");
  auto id = Files::identity(folder + "/.probe");
  fs::remove(folder + "/.probe");
  return id && id->birth;
}

// The entry plan() would make for `name` directly in `folder`.
Planned entry(const std::string& folder, const std::string& name, Kind kind, bool selected = true) {
  Planned p;
  p.item.url = folder + "/" + name;
  p.item.selected = selected;
  p.kind = kind;
  p.destination = folder + "/" + Organizer::rawValue(kind) + "/" + name;
  return p;
}

bool systemTypes() { return fs::exists("/usr/share/mime/globs2"); }

std::vector<std::string> names(const std::vector<Planned>& plan) {
  std::vector<std::string> out;
  for (const auto& p : plan)
    out.push_back(Organizer::rawValue(p.kind) + "/" + fs::path(p.item.url).filename().string());
  return out;
}

// The system's type database, whatever the environment says.
class SystemTypes {
 public:
  SystemTypes() {
    const char* v = std::getenv("XDG_DATA_DIRS");
    saved_ = v ? std::optional<std::string>(v) : std::nullopt;
    setenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share", 1);
  }
  ~SystemTypes() {
    if (saved_)
      setenv("XDG_DATA_DIRS", saved_->c_str(), 1);
    else
      unsetenv("XDG_DATA_DIRS");
  }

 private:
  std::optional<std::string> saved_;
};

#define REQUIRE_SYSTEM_TYPES() \
  if (!systemTypes()) GTEST_SKIP() << "shared-mime-info is not installed (/usr/share/mime/globs2)"

}  // namespace

TEST(Organizer, KindsByNameExtensionAndType) {
  REQUIRE_SYSTEM_TYPES();
  SystemTypes types;
  const struct {
    const char* name;
    bool screenshot;
    std::optional<Kind> kind;
  } cases[] = {
      {"Screenshot 2024-05-01 at 10.00.00.png", false, Kind::screenshots},
      {"Screen Recording 2024-05-01 at 10.00.00.mov", false, Kind::screenshots},
      {"Screen Shot 2019-01-01 at 9.00.00.png", false, Kind::screenshots},
      {"screenshot.png", false, Kind::images},  // prefixes are case-sensitive, with their space
      {"Screenshot.png", false, Kind::images},
      {"notes.txt", true, Kind::screenshots},  // the mark wins over everything
      {"PHOTO.JPG", false, Kind::images},
      {"setup.DMG", false, Kind::installers},
      {"backup.tar.gz", false, Kind::archives},
      {"disc.iso", false, Kind::installers},  // the sets come before the types
      {"talk.key", false, Kind::documents},
      {"report.pages", false, Kind::documents},
      {"sums.numbers", false, Kind::documents},
      {"tool.deb", false, Kind::installers},  // Linux installer kinds
      {"tool.AppImage", false, Kind::installers},
      {"setup.run", false, Kind::installers},
      {"app.flatpakref", false, Kind::installers},
      {"pic.heic", false, Kind::images},
      {"pic.webp", false, Kind::images},
      {"logo.svg", false, Kind::images},
      {"clip.mp4", false, Kind::videos},
      {"clip.mkv", false, Kind::videos},
      {"clip.mov", false, Kind::videos},
      {"song.flac", false, Kind::audio},
      {"song.mp3", false, Kind::audio},
      {"song.m4a", false, Kind::audio},
      {"page.html", false, std::nullopt},
      {"README", false, std::nullopt},
      {"archive.", false, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Organizer::kind(std::string("/home/u/Downloads/") + c.name, c.screenshot), c.kind) << c.name;
  EXPECT_EQ(Organizer::kindNamed("Images"), Kind::images);
  EXPECT_EQ(Organizer::kindNamed("images"), std::nullopt);
}

// One folder with every kind of child: only old regular files of a kind are
// planned, sorted by kind folder name, then by file name.
TEST(Organizer, PlansOnlyLooseFilesOfAKind) {
  REQUIRE_SYSTEM_TYPES();
  SystemTypes types;
  testenv::TempDir dir;
  if (!keepsCreationTimes(dir.path())) GTEST_SKIP() << "this file system keeps no creation times";
  const std::string d = dir.path();
  for (const char* name : {"Zeta.pdf", "alpha.pdf", "PHOTO.JPG", "setup.DMG", "backup.tar.gz", "song.mp3",
                           "Screenshot 2024-05-01 at 10.00.00.png", "page.html", "README", ".DS_Store", ".hidden.png",
                           "video.mp4.part", "file.crdownload", "big.iso.download", "Images/old.png"})
    testenv::writeFile(d + "/" + name, "12345");
  fs::create_directory(d + "/Foo.app");  // a package: a folder on Linux
  fs::create_directory(d + "/photos.jpg");
  fs::create_symlink(d + "/PHOTO.JPG", d + "/link.jpg");
  fs::create_symlink("/nowhere", d + "/dangling.png");

  const auto plan = Organizer::plan(d, later(), kDay);
  EXPECT_EQ(names(plan), (std::vector<std::string>{"Archives/backup.tar.gz", "Audio/song.mp3", "Documents/Zeta.pdf",
                                                   "Documents/alpha.pdf", "Images/PHOTO.JPG", "Installers/setup.DMG",
                                                   "Screenshots/Screenshot 2024-05-01 at 10.00.00.png"}));
  const Planned& photo = plan[4];
  EXPECT_EQ(photo.item.url, d + "/PHOTO.JPG");
  EXPECT_EQ(photo.destination, d + "/Images/PHOTO.JPG");
  EXPECT_EQ(photo.item.size, 5);
  EXPECT_TRUE(photo.item.selected);
  EXPECT_FALSE(photo.item.label);
  EXPECT_NE(plan[0].item.id, plan[1].item.id);

  // Under a day old at the real time: nothing.
  EXPECT_TRUE(Organizer::plan(d, std::chrono::system_clock::now(), kDay).empty());
  // A folder that cannot be listed.
  EXPECT_TRUE(Organizer::plan(d + "/missing", later(), kDay).empty());
  EXPECT_TRUE(Organizer::plan(d + "/PHOTO.JPG", later(), kDay).empty());
}

TEST(Organizer, TheScreenCaptureMarkMakesAScreenshot) {
  testenv::TempDir dir;
  if (!keepsCreationTimes(dir.path())) GTEST_SKIP() << "this file system keeps no creation times";
  const std::string marked = dir / "notes.txt", empty = dir / "empty-mark.txt";
  testenv::writeFile(marked, "x");
  testenv::writeFile(empty, "x");
  const char* attr = "user.com.apple.metadata:kMDItemIsScreenCapture";
  if (setxattr(marked.c_str(), attr, "1", 1, 0) != 0 || setxattr(empty.c_str(), attr, "", 0, 0) != 0)
    GTEST_SKIP() << "this file system keeps no user attributes";
  EXPECT_EQ(names(Organizer::plan(dir.path(), later(), kDay)),
            (std::vector<std::string>{"Documents/empty-mark.txt", "Screenshots/notes.txt"}));
}

TEST(Organizer, RunMovesUnderFreeNamesAndNeverReplaces) {
  testenv::TempDir dir;
  const std::string d = dir.path();
  for (const char* name : {"setup.dmg", "README", "report.final.pdf", "kept.zip", "Installers/setup.dmg",
                           "Documents/README", "Documents/report.final.pdf"})
    testenv::writeFile(d + "/" + name, name);
  auto planned = [&](const std::string& name, Kind kind, bool selected = true) {
    return entry(d, name, kind, selected);
  };
  const auto moves = Organizer::run({planned("setup.dmg", Kind::installers), planned("README", Kind::documents),
                                     planned("kept.zip", Kind::archives, false),
                                     planned("report.final.pdf", Kind::documents), planned("gone.png", Kind::images)});
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[0].from, d + "/setup.dmg");
  EXPECT_EQ(moves[0].to, d + "/Installers/setup 2.dmg");
  EXPECT_EQ(moves[1].to, d + "/Documents/README 2");
  EXPECT_EQ(moves[2].to, d + "/Documents/report.final 2.pdf");
  auto id = Files::identity(d + "/Installers/setup 2.dmg");
  ASSERT_TRUE(moves[0].id && id);
  EXPECT_EQ(*moves[0].id, (FileID{id->device, id->inode, id->birth}));
  // Nothing replaced, the unticked file stayed, no folder for a missing file.
  EXPECT_EQ(testenv::readFile(d + "/Installers/setup.dmg"), "Installers/setup.dmg");
  EXPECT_EQ(testenv::readFile(d + "/Installers/setup 2.dmg"), "setup.dmg");
  EXPECT_TRUE(fs::exists(d + "/kept.zip"));
  EXPECT_FALSE(fs::exists(d + "/Archives/kept.zip"));
}

TEST(Organizer, EveryNumberTakenLeavesTheFileInPlace) {
  testenv::TempDir dir;
  const std::string d = dir.path();
  testenv::writeFile(d + "/setup.dmg", "first");
  testenv::writeFile(d + "/Installers/setup.dmg", "");
  for (int n = 2; n < 1000; ++n) testenv::writeFile(d + "/Installers/setup " + std::to_string(n) + ".dmg", "");
  // The thousandth name is the last one tried, and it is free.
  const auto moves = Organizer::run({entry(d, "setup.dmg", Kind::installers)});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].to, d + "/Installers/setup 1000.dmg");
  EXPECT_EQ(testenv::readFile(d + "/Installers/setup 1000.dmg"), "first");

  testenv::writeFile(d + "/setup.dmg", "new");
  EXPECT_TRUE(Organizer::run({entry(d, "setup.dmg", Kind::installers)}).empty());
  EXPECT_EQ(testenv::readFile(d + "/setup.dmg"), "new");
  EXPECT_FALSE(fs::exists(d + "/Installers/setup 1001.dmg"));
}

// What changed between planning and running is not moved: a kind folder that
// became a link to elsewhere, a file that became a link or a folder.
TEST(Organizer, RunMovesNothingThroughOrAsALink) {
  testenv::TempDir dir, elsewhere;
  const std::string d = dir.path();
  testenv::writeFile(d + "/pic.png", "p");
  testenv::writeFile(d + "/doc.pdf", "d");
  testenv::writeFile(d + "/tune.mp3", "t");
  fs::create_directory_symlink(elsewhere.path(), d + "/Images");
  fs::remove(d + "/doc.pdf");
  fs::create_symlink(elsewhere.path() + "/secret", d + "/doc.pdf");
  fs::remove(d + "/tune.mp3");
  fs::create_directory(d + "/tune.mp3");
  auto planned = [&](const std::string& name, Kind kind) { return entry(d, name, kind); };
  EXPECT_TRUE(Organizer::run({planned("pic.png", Kind::images), planned("doc.pdf", Kind::documents),
                              planned("tune.mp3", Kind::audio)})
                  .empty());
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_TRUE(fs::exists(d + "/pic.png"));
  EXPECT_TRUE(fs::is_symlink(d + "/doc.pdf"));
  EXPECT_TRUE(fs::is_empty(d + "/Documents"));
}

// A fixture of one run: four files moved into kind folders, then verbs that
// change what the undo finds.
class OrganizerUndo : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"}) {
      testenv::writeFile(d + "/" + name, name);
      planned.push_back(entry(d, name, Kind::documents));
    }
    moves = Organizer::run(planned);
    ASSERT_EQ(moves.size(), 5u);
  }
  int undo() { return Organizer::undo(moves, {d}); }

  testenv::TempDir dir;
  const std::string d = dir.path();
  std::vector<Planned> planned;
  std::vector<Move> moves;
};

TEST_F(OrganizerUndo, PutsBackOnlyWhatIsStillThereAndWhoseNameIsFree) {
  testenv::TempDir away;
  fs::rename(d + "/Documents/a.pdf", away / "a.pdf");  // moved elsewhere by the user
  fs::remove(d + "/Documents/b.pdf");                  // deleted
  fs::remove(d + "/Documents/c.pdf");                  // replaced by another file
  testenv::writeFile(d + "/Documents/c.pdf", "another");
  testenv::writeFile(d + "/d.pdf", "new d");  // its old name taken
  EXPECT_EQ(undo(), 1);
  EXPECT_EQ(testenv::readFile(d + "/e.pdf"), "e.pdf");
  EXPECT_EQ(testenv::readFile(d + "/d.pdf"), "new d");
  EXPECT_EQ(testenv::readFile(d + "/Documents/d.pdf"), "d.pdf");
  EXPECT_EQ(testenv::readFile(d + "/Documents/c.pdf"), "another");
  EXPECT_FALSE(fs::exists(d + "/c.pdf"));
  EXPECT_TRUE(fs::is_directory(d + "/Documents"));  // kind folders stay
  EXPECT_EQ(undo(), 0);
}

// Undo acts only on moves the organizer could have made: from directly in one
// of the folders to directly in that folder's kind folder, with an id. An
// edited record cannot rename other files.
TEST_F(OrganizerUndo, RefusesMovesTheOrganizerNeverMakes) {
  testenv::TempDir other;
  testenv::writeFile(other / "victim", "v");
  auto victim = Files::identity(other / "victim");
  ASSERT_TRUE(victim);
  const FileID vid{victim->device, victim->inode, victim->birth};
  const std::vector<Move> edited = {
      {d + "/x.pdf", other / "victim", vid},           // not in a kind folder
      {other / "x", other / "Documents/victim", vid},  // folder not listed
      {d + "/sub/x.pdf", d + "/sub/Documents/victim", vid},
      {d + "/x.pdf", d + "/Notes/a.pdf", moves[0].id},  // not a kind folder
      {d + "/../x.pdf", d + "/Documents/a.pdf", moves[0].id},
      {d + "/a.pdf", d + "/Documents/../Documents/a.pdf", moves[0].id},
      {d + "/a.pdf", d + "/Documents/a.pdf", std::nullopt},  // no id
  };
  EXPECT_EQ(Organizer::undo(edited, {d}), 0);
  EXPECT_TRUE(fs::exists(other / "victim"));
  EXPECT_TRUE(fs::exists(d + "/Documents/a.pdf"));
  // The same move with its id and in a listed folder is put back.
  EXPECT_EQ(Organizer::undo({moves[0]}, {"/elsewhere", d}), 1);
}

// A freed inode number goes to the next new file at once: the creation time tells them apart.
TEST_F(OrganizerUndo, ANewFileOnTheOldInodeIsNotTheMovedOne) {
  Move m = moves[0];
  ASSERT_TRUE(m.id);
  if (!m.id->birth) GTEST_SKIP() << "this file system keeps no creation times";
  m.id->birth = *m.id->birth - 1;
  EXPECT_EQ(Organizer::undo({m}, {d}), 0);
  m.id->birth.reset();  // a record without "birth" compares device and inode only
  EXPECT_EQ(Organizer::undo({m}, {d}), 1);
}

TEST(OrganizerLastRun, EncodesCompactlyWithEscapedSlashes) {
  const std::vector<Move> moves = {
      {"/home/u/Downloads/a.png", "/home/u/Downloads/Images/a.png", FileID{-5, 18446744073709551615ull, 7}},
      {"/home/u/Desktop/b.pdf", "/home/u/Desktop/Documents/b 2.pdf", std::nullopt}};
  const std::string text = Organizer::encode(moves);
  EXPECT_EQ(text, R"([{"from":"\/home\/u\/Downloads\/a.png","to":"\/home\/u\/Downloads\/Images\/a.png",)"
                  R"("id":{"device":-5,"inode":18446744073709551615,"birth":7}},)"
                  R"({"from":"\/home\/u\/Desktop\/b.pdf","to":"\/home\/u\/Desktop\/Documents\/b 2.pdf"}])");
  EXPECT_EQ(Organizer::decode(text), moves);
  EXPECT_EQ(Organizer::encode({}), "[]");
}

TEST(OrganizerLastRun, ReadsWhatOtherWritersWrite) {
  const struct {
    const char* text;
    std::optional<std::vector<Move>> moves;
  } cases[] = {
      {R"([{"to":"/d/Images/a.png","from":"/d/a.png"}])", std::vector<Move>{{"/d/a.png", "/d/Images/a.png", {}}}},
      {R"([ {"from":"\/d\/a.png", "to":"/d/Images/a.png", "id":null} ])",
       std::vector<Move>{{"/d/a.png", "/d/Images/a.png", {}}}},
      {R"([{"from":"/a","to":"/b","id":{"inode":2,"device":1}}])",
       std::vector<Move>{{"/a", "/b", FileID{1, 2, std::nullopt}}}},
      {"[]", std::vector<Move>{}},
      {R"([{"from":"/a"}])", std::nullopt},
      {R"([{"from":"/a","to":3}])", std::nullopt},
      {R"([{"from":"/a","to":"/b","id":{"device":1}}])", std::nullopt},
      {R"([{"from":"/a","to":"/b","id":{"device":1,"inode":-2}}])", std::nullopt},
      {R"([{"from":"/a","to":"/b","id":"x"}])", std::nullopt},
      {R"([1])", std::nullopt},
      {R"({"from":"/a","to":"/b"})", std::nullopt},
      {"[{\"from\":", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Organizer::decode(c.text), c.moves) << c.text;
}

TEST(OrganizerLastRun, SavesUnderApplicationSupportAndReadsBackExactBytes) {
  testenv::TempHome home;
  EXPECT_TRUE(Organizer::readLast().empty());  // missing
  EXPECT_EQ(Organizer::lastRunPath(), home / ".local/share/Vantoro/organize-last.json");
  const std::string odd = home / "Downloads/caf\xe9.png";  // Latin-1, not UTF-8
  const std::vector<Move> moves = {{odd, home / "Downloads/Images/caf\xe9.png", FileID{1, 2, 3}}};
  Organizer::saveLast(moves);
  const std::string text = testenv::readFile(Organizer::lastRunPath());
  EXPECT_NE(text.find(R"("from":"\/)"), std::string::npos);
  EXPECT_NE(text.find(R"("fromRaw":)"), std::string::npos);
  EXPECT_NE(text.find(R"("toRaw":)"), std::string::npos);
  EXPECT_EQ(Organizer::readLast(), moves);

  Organizer::saveLast({});
  EXPECT_EQ(testenv::readFile(Organizer::lastRunPath()), "[]");
  testenv::writeFile(Organizer::lastRunPath(), "not json");
  EXPECT_TRUE(Organizer::readLast().empty());
}
