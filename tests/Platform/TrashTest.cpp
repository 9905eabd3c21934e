#include "Platform/Files/Trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "Platform/Files/Files.h"
#include "Platform/Text/Calendar.h"
#include "Platform/Text/Utf8.h"
#include "tests/TestEnv.h"
#include "tests/TestMount.h"

namespace fs = std::filesystem;
using testenv::readFile;
using testenv::writeFile;

namespace {

std::string infoOf(const std::string& trashed) {
  fs::path p(trashed);
  return (p.parent_path().parent_path() / "info" / (p.filename().string() + ".trashinfo")).string();
}

// "Path=" of a record, decoded.
std::string recordedPath(const std::string& info) {
  std::smatch m;
  std::string text = readFile(info);
  if (!std::regex_search(text, m, std::regex("\nPath=([^\n]*)\n"))) return {};
  bool ok = false;
  std::string path = Trash::decodePath(m[1], &ok);
  return ok ? path : std::string();
}

}  // namespace

TEST(Trash, MovesIntoHomeTrashWithRecord) {
  testenv::TempHome home;
  // Awkward names: a space, a percent sign, non-ASCII, and bytes that are not UTF-8.
  for (std::string name : {std::string("a b%\xc3\xbc.txt"), std::string("\xff\xfe.bin")}) {
    std::string item = home / ("Docs/" + name);
    writeFile(item, "content of " + name);
    Trash::Moved moved = Trash::moveToTrash(item);
    ASSERT_TRUE(moved.ok()) << moved.error;
    EXPECT_EQ(moved.trashed, Trash::homeTrash() + "/files/" + name);
    EXPECT_EQ(Trash::homeTrash(), home / ".local/share/Trash");
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(readFile(moved.trashed), "content of " + name);

    std::string info = readFile(infoOf(moved.trashed));
    EXPECT_TRUE(std::regex_match(info, std::regex("\\[Trash Info\\]\nPath=[A-Za-z0-9%/._~!*'()-]+\n"
                                                  "DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
        << info;
    EXPECT_EQ(recordedPath(infoOf(moved.trashed)), fs::canonical(home.path()).string() + "/Docs/" + name);
  }
}

TEST(Trash, NameClashesTakeTheNextNumberAndReplaceNothing) {
  testenv::TempHome home;
  std::string files = Trash::homeTrash() + "/files", info = Trash::homeTrash() + "/info";
  // Leftovers: an item without a record and a record without an item.
  writeFile(files + "/orphan", "old item");
  writeFile(info + "/stale.trashinfo", "old record");

  struct Case {
    std::string folder, name, expected;
  } cases[] = {
      {"one", "same.txt", "same.txt"}, {"two", "same.txt", "same.txt 2"}, {"three", "same.txt", "same.txt 3"},
      {"one", "orphan", "orphan 2"},   {"one", "stale", "stale 2"},
  };
  for (const auto& c : cases) {
    std::string item = home / (c.folder + "/" + c.name);
    writeFile(item, c.folder);
    Trash::Moved moved = Trash::moveToTrash(item);
    ASSERT_TRUE(moved.ok()) << c.name;
    EXPECT_EQ(moved.trashed, files + "/" + c.expected);
    EXPECT_EQ(readFile(moved.trashed), c.folder);
    EXPECT_EQ(recordedPath(infoOf(moved.trashed)), fs::canonical(home.path()).string() + "/" + c.folder + "/" + c.name);
  }
  EXPECT_EQ(readFile(files + "/orphan"), "old item");
  EXPECT_EQ(readFile(info + "/stale.trashinfo"), "old record");
  EXPECT_FALSE(fs::exists(info + "/orphan.trashinfo"));
}

TEST(Trash, LongNameIsShortenedToFitItsRecord) {
  testenv::TempHome home;
  // 2 + 82 * 3 = 248 bytes; the record name would be 258.
  std::string name = "ab";
  for (int i = 0; i < 82; ++i) name += "\xe2\x82\xac";  // €
  for (int round = 0; round < 2; ++round) {
    std::string item = home / ("long/" + name);
    writeFile(item, "x");
    Trash::Moved moved = Trash::moveToTrash(item);
    ASSERT_TRUE(moved.ok()) << moved.error;
    std::string used = fs::path(moved.trashed).filename().string();
    EXPECT_LE(used.size() + 10, 255u);
    EXPECT_TRUE(Utf8::valid(used));
    EXPECT_EQ(recordedPath(infoOf(moved.trashed)), fs::canonical(home / "long").string() + "/" + name);
    if (round == 1) {
      EXPECT_EQ(used.substr(used.size() - 2), " 2");
    }
  }
}

TEST(Trash, RefusesWhatCannotMove) {
  testenv::TempHome home;
  struct Case {
    std::string path;
    int error;
  } cases[] = {
      {home / "missing", ENOENT}, {"relative/path", EINVAL}, {"/", EINVAL},
      {home / "x/.", EINVAL},     {home / "x/..", EINVAL},
  };
  writeFile(home / "x/file", "");
  for (const auto& c : cases) {
    Trash::Moved moved = Trash::moveToTrash(c.path);
    EXPECT_FALSE(moved.ok()) << c.path;
    EXPECT_EQ(moved.error, c.error) << c.path;
    EXPECT_TRUE(moved.trashed.empty());
  }
  EXPECT_TRUE(fs::exists(home / "x/file"));
}

TEST(Trash, SymbolicLinkMovesTheLinkItself) {
  testenv::TempHome home;
  writeFile(home / "target.txt", "keep");
  fs::create_symlink(home / "target.txt", home / "link");
  Trash::Moved moved = Trash::moveToTrash(home / "link");
  ASSERT_TRUE(moved.ok());
  EXPECT_TRUE(fs::is_symlink(moved.trashed));
  EXPECT_EQ(readFile(home / "target.txt"), "keep");
}

// Items on another volume go to that volume's trash: a tmpfs of the test's
// own in a child's mount namespace, so whatever it leaves goes with the child.
TEST(Trash, OtherVolumeUsesItsOwnTrash) {
  testenv::TempHome home;
  testenv::TempDir volume;
  const std::string uid = std::to_string(::getuid());
  const std::string shared = volume / ".Trash", own = volume / (".Trash-" + uid), dir = volume / "items";
  auto trashOne = [&](const std::string& name) {
    writeFile(dir + "/" + name, name);
    return Trash::moveToTrash(dir + "/" + name);
  };

  const int answer = testenv::withTmpfs(volume.path(), "size=1m", [&] {
    fs::create_directory(dir);
    // No ".Trash": the user's own ".Trash-UID", made with mode 0700, records relative to the top.
    Trash::Moved a = trashOne("a");
    REQUIRE(a.ok());
    REQUIRE(a.trashed == own + "/files/a");
    REQUIRE((fs::status(own).permissions() & fs::perms::all) == fs::perms::owner_all);
    REQUIRE(recordedPath(infoOf(a.trashed)) == "items/a");

    // A ".Trash" without the sticky bit, or one that is a link, is not used.
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all);
    REQUIRE(trashOne("b").trashed == own + "/files/b");
    fs::remove(shared);
    fs::create_directory(dir + "/elsewhere");
    fs::permissions(dir + "/elsewhere", fs::perms::all | fs::perms::sticky_bit);
    fs::create_symlink(dir + "/elsewhere", shared);
    REQUIRE(trashOne("c").trashed == own + "/files/c");
    REQUIRE(!fs::exists(dir + "/elsewhere/" + uid));
    fs::remove(shared);

    // A sticky ".Trash" set up by the administrator: the user's part ".Trash/UID".
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    Trash::Moved d = trashOne("d");
    REQUIRE(d.ok());
    REQUIRE(d.trashed == shared + "/" + uid + "/files/d");
    REQUIRE(recordedPath(infoOf(d.trashed)) == dir + "/d");
    REQUIRE(readFile(d.trashed) == "d");
    return 0;
  });
  if (answer == testenv::kNoMount) GTEST_SKIP() << "no mount namespace of its own may be made here for a tmpfs";
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(fs::is_empty(volume.path())) << "the tmpfs went with the child";
}

TEST(Trash, ForgetRecordRemovesOnlyThatItemsRecord) {
  testenv::TempHome home;
  writeFile(home / "f", "1");
  writeFile(home / "g", "2");
  Trash::Moved f = Trash::moveToTrash(home / "f");
  Trash::Moved g = Trash::moveToTrash(home / "g");
  ASSERT_TRUE(f.ok() && g.ok());
  Trash::forgetRecord(f.trashed);
  EXPECT_FALSE(fs::exists(infoOf(f.trashed)));
  EXPECT_TRUE(fs::exists(infoOf(g.trashed)));
  // Not directly in a "files" folder: nothing happens.
  writeFile(home / "other/info/x.trashinfo", "");
  Trash::forgetRecord(home / "other/elsewhere/x");
  EXPECT_TRUE(fs::exists(home / "other/info/x.trashinfo"));
}

TEST(Trash, ForgetRecordInsideATrashedFolderKeepsTheUsersFile) {
  testenv::TempHome home;
  // A folder that happens to be laid out like a trash, itself in the Trash.
  writeFile(home / "project/files/x", "item");
  writeFile(home / "project/info/x.trashinfo", "the user's own file");
  Trash::Moved p = Trash::moveToTrash(home / "project");
  ASSERT_TRUE(p.ok());
  Trash::forgetRecord(p.trashed + "/files/x");
  EXPECT_EQ(readFile(p.trashed + "/info/x.trashinfo"), "the user's own file");
  EXPECT_TRUE(fs::exists(infoOf(p.trashed)));
}

TEST(Trash, PathEncoding) {
  struct Case {
    std::string raw, encoded;
  } cases[] = {
      {"/a b", "/a%20b"},
      {"/\xc3\xbc", "/%C3%BC"},
      {"/a%b", "/a%25b"},
      {"/x-_.!~*'()/Z9", "/x-_.!~*'()/Z9"},
      {"/\xff\n#?", "/%FF%0A%23%3F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trash::encodePath(c.raw), c.encoded);
    bool ok = false;
    EXPECT_EQ(Trash::decodePath(c.encoded, &ok), c.raw);
    EXPECT_TRUE(ok);
  }
  for (std::string bad : {"%", "%4", "%zz", "/a%g0"}) {
    bool ok = true;
    Trash::decodePath(bad, &ok);
    EXPECT_FALSE(ok) << bad;
  }
}

TEST(Trash, RecordDeletionDate) {
  testenv::TimeZone zone("Europe/Berlin");
  const auto at = [](const char* utc) { return Calendar::utc(utc); };
  struct Case {
    const char* record;
    std::optional<int64_t> date;
  } cases[] = {
      {"[Trash Info]\nPath=/home/a/x\nDeletionDate=2024-03-05T10:20:30\n", at("2024-03-05 09:20:30")},
      {"[Trash Info]\r\nDeletionDate = 2024-07-05T10:20:30\r\nPath=/x\r\n", at("2024-07-05 08:20:30")},
      {"# made by hand\n\n[Trash Info]\nDeletionDate=2024-03-05T10:20:30", at("2024-03-05 09:20:30")},
      // The first value counts, and only in its own group.
      {"[Trash Info]\nDeletionDate=2024-03-05T10:20:30\nDeletionDate=2020-01-01T00:00:00\n", at("2024-03-05 09:20:30")},
      {"[Other]\nDeletionDate=2024-03-05T10:20:30\n[Trash Info]\nPath=/x\n", std::nullopt},
      {"DeletionDate=2024-03-05T10:20:30\n", std::nullopt},
      {"[Trash Info]\nDeletionDate=2024-03-05 10:20:30\n", std::nullopt},
      {"[Trash Info]\nDeletionDate=2024-03-05T10:20:30Z\n", std::nullopt},
      {"[Trash Info]\nDeletionDate=2024-13-05T10:20:30\n", std::nullopt},
      {"[Trash Info]\nDeletionDate=\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Trash::recordDeletionDate(c.record), c.date) << c.record;
}

TEST(Trash, DeletionDateOfAnItemInTheTrash) {
  testenv::TempHome home;
  writeFile(home / "a.txt", "a");
  const int64_t before = ::time(nullptr);
  Trash::Moved moved = Trash::moveToTrash(home / "a.txt");
  ASSERT_TRUE(moved.ok());
  std::optional<int64_t> date = Trash::deletionDate(moved.trashed);
  ASSERT_TRUE(date);
  EXPECT_GE(*date, before - 1);
  EXPECT_LE(*date, ::time(nullptr));

  // No record, a record too big to be one, and an item outside a trash: no date.
  writeFile(Trash::homeTrash() + "/files/bare", "b");
  EXPECT_FALSE(Trash::deletionDate(Trash::homeTrash() + "/files/bare"));
  writeFile(Trash::homeTrash() + "/files/big", "c");
  writeFile(Trash::homeTrash() + "/info/big.trashinfo",
            "[Trash Info]\nDeletionDate=2024-03-05T10:20:30\n" + std::string(70000, '#'));
  EXPECT_FALSE(Trash::deletionDate(Trash::homeTrash() + "/files/big"));
  writeFile(home / "files/c", "c");
  writeFile(home / "info/c.trashinfo", "[Trash Info]\nDeletionDate=2024-03-05T10:20:30\n");
  EXPECT_FALSE(Trash::deletionDate(home / "files/c"));
}

TEST(Files, AddedDateIsTheRecordsDateElseTheStatusChange) {
  testenv::TempHome home;
  const std::string files = Trash::homeTrash() + "/files/";
  writeFile(files + "recorded", "r");
  writeFile(Trash::homeTrash() + "/info/recorded.trashinfo", "[Trash Info]\nDeletionDate=2001-02-03T04:05:06\n");
  EXPECT_EQ(Files::addedDate(files + "recorded"), double(*Calendar::local("2001-02-03T04:05:06")));

  writeFile(files + "unreadable", "u");
  writeFile(Trash::homeTrash() + "/info/unreadable.trashinfo", "[Trash Info]\nDeletionDate=yesterday\n");
  writeFile(home / "Downloads/d", "d");
  for (const std::string& p : {files + "unreadable", home / "Downloads/d"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_EQ(Files::addedDate(p), double(st.st_ctim.tv_sec) + double(st.st_ctim.tv_nsec) / 1e9) << p;
    EXPECT_EQ(Files::addedDate(p, 1234.5), 1234.5) << p;  // the listing's time when the caller has it
  }
  EXPECT_FALSE(Files::addedDate(home / "missing"));
}

TEST(Files, RemoveItemDeletesLinksNeverTheirTargets) {
  testenv::TempHome home;
  writeFile(home / "keep/inside.txt", "kept");
  writeFile(home / "gone/a/b/c.txt", "c");
  fs::create_symlink(home / "keep", home / "gone/a/toKeep");
  fs::create_symlink(home / "keep/inside.txt", home / "gone/a/b/toFile");
  fs::create_symlink(home / "keep", home / "link");

  EXPECT_TRUE(Files::removeItem(home / "gone"));
  EXPECT_FALSE(fs::exists(home / "gone"));
  EXPECT_TRUE(Files::removeItem(home / "link"));
  EXPECT_FALSE(fs::is_symlink(home / "link"));
  EXPECT_EQ(readFile(home / "keep/inside.txt"), "kept");

  EXPECT_FALSE(Files::removeItem(home / "missing"));
  EXPECT_FALSE(Files::removeItem("relative/path"));
  EXPECT_FALSE(Files::removeItem(home / "keep/.."));
}

// A bind mount of the same volume shares its device number: removal must
// still never enter it, wherever it lies in the item, and say the item stayed.
TEST(Files, RemoveItemNeverEntersABindMount) {
  if (!testenv::mayBindMount())
    GTEST_SKIP() << "the kernel refuses this process a mount namespace of its own, and a user namespace for one";
  const struct {
    const char* mountPoint;  // below the item "gone"
    const char* kept;        // what stays of the item besides the mount point's path
  } cases[] = {
      {"", ""},              // the item itself
      {"/mnt", ""},          // a folder in it
      {"/a/b/mnt", "/a/b"},  // deeper down
  };
  for (const auto& c : cases) {
    testenv::TempHome home;
    writeFile(home / "outside/precious.txt", "kept");
    writeFile(home / "outside/deeper/also.txt", "kept");
    writeFile(home / "gone/a/b/c.txt", "c");
    const std::string item = home / "gone";
    const std::string mountPoint = item + c.mountPoint;
    fs::create_directories(mountPoint);
    const int answer = testenv::withBindMount(home / "outside", mountPoint, [&] {
      REQUIRE(!Files::removeItem(item));
      REQUIRE(fs::exists(mountPoint + "/precious.txt"));
      REQUIRE(fs::exists(mountPoint + "/deeper/also.txt"));
      REQUIRE(fs::exists(item + c.kept));
      return 0;
    });
    EXPECT_EQ(answer, 0) << "mount point at gone" << c.mountPoint;
    EXPECT_EQ(readFile(home / "outside/precious.txt"), "kept");
    EXPECT_EQ(readFile(home / "outside/deeper/also.txt"), "kept");
  }
}
