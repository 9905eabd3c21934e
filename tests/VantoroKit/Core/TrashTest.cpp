#include "VantoroKit/Core/Trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "Platform/Files/Trash.h"
#include "Platform/Services/NotificationCenter.h"
#include "VantoroKit/Core/FS.h"
#include "tests/TestEnv.h"

namespace fs = std::filesystem;
using testenv::readFile;
using testenv::writeFile;

namespace {

// Everything below `root` that a round trip must bring back unchanged: kind,
// bytes, link target and permission bits of every entry, by raw name.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  auto describe = [](const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    std::string mode = std::to_string(st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) return "link " + fs::read_symlink(p).string();
    if (S_ISDIR(st.st_mode)) return "dir " + mode;
    return "file " + mode + " " + readFile(p.string());
  };
  out["."] = describe(root);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out[fs::relative(it->path(), root).string()] = describe(it->path());
  return out;
}

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

std::string trashFiles() { return Trash::homeTrash() + "/files"; }

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(FSTrash, RoundTripBringsBackAByteIdenticalTree) {
  testenv::TempHome home;
  std::string work = home / "work";
  writeFile(work + "/proj/src/main.c", randomBytes(200'000, 1));
  writeFile(work + "/proj/src/\xff\xfe raw.bin", randomBytes(5000, 2));
  writeFile(work + "/proj/notes.md", "# notes\n");
  fs::create_directories(work + "/proj/empty");
  fs::create_symlink("src/main.c", work + "/proj/link");
  fs::create_symlink("/nowhere", work + "/proj/dangling");
  fs::permissions(work + "/proj/notes.md", fs::perms::owner_read | fs::perms::group_read);
  writeFile(work + "/single.txt", "single");
  writeFile(work + "/\xc3\xa9t\xc3\xa9 \xff.dat", randomBytes(100, 3));
  auto before = snapshot(work);

  std::vector<std::string> paths = {work + "/proj", work + "/single.txt", work + "/\xc3\xa9t\xc3\xa9 \xff.dat"};
  int64_t expected = 0;
  for (const auto& p : paths) expected += FS::size(p);

  History h(std::nullopt);
  History::SourceBinding bind("Leftovers");
  FS::TrashResult r = FS::trash(paths, {}, h);
  EXPECT_TRUE(r.failed.empty());
  EXPECT_EQ(r.freed, expected);
  for (const auto& p : paths) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;

  auto entries = h.entries();
  ASSERT_EQ(entries.size(), 3u);
  std::vector<std::string> recorded;
  for (const auto& e : entries) {
    recorded.push_back(e.original);
    ASSERT_TRUE(e.trashed);
    EXPECT_EQ(fs::path(*e.trashed).parent_path(), trashFiles());
    ASSERT_TRUE(e.fileID);
    struct stat st {};
    ASSERT_EQ(::lstat(e.trashed->c_str(), &st), 0);
    EXPECT_EQ(e.fileID->inode, st.st_ino);
    EXPECT_EQ(e.source, "Leftovers");
    EXPECT_EQ(History::status(e), History::Status::restorable);
    EXPECT_TRUE(History::isInTrash(*e.trashed));
  }
  EXPECT_EQ(sorted(recorded), sorted(paths));

  for (const auto& e : entries) EXPECT_EQ(h.restore(e), e.original);
  EXPECT_EQ(snapshot(work), before);
  for (const auto& e : h.entries()) {
    EXPECT_EQ(e.restoredTo, e.original);
    EXPECT_EQ(History::status(e), History::Status::restored);
  }
  // The desktop's Trash no longer lists them.
  EXPECT_TRUE(fs::is_empty(trashFiles()));
  EXPECT_TRUE(fs::is_empty(Trash::homeTrash() + "/info"));
}

TEST(FSTrash, SameNamesInTheTrashGoBackToTheirOwnPlaces) {
  testenv::TempHome home;
  writeFile(home / "a/x.txt", "from a");
  writeFile(home / "b/x.txt", "from b");
  History h(std::nullopt);
  FS::trash({home / "a/x.txt"}, {}, h);
  FS::trash({home / "b/x.txt"}, {}, h);
  auto e = h.entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].trashed, trashFiles() + "/x.txt");
  EXPECT_EQ(e[1].trashed, trashFiles() + "/x.txt 2");
  EXPECT_EQ(h.restore(e[1]), home / "b/x.txt");
  EXPECT_EQ(h.restore(e[0]), home / "a/x.txt");
  EXPECT_EQ(readFile(home / "a/x.txt"), "from a");
  EXPECT_EQ(readFile(home / "b/x.txt"), "from b");
}

TEST(FSTrash, RestoreTakesAFreeNameWhenTheOriginalIsTaken) {
  testenv::TempHome home;
  writeFile(home / "d/report.pdf", "old report");
  writeFile(home / "d/Photos.2020/p.jpg", "photo");
  History h(std::nullopt);
  FS::trash({home / "d/report.pdf", home / "d/Photos.2020"}, {}, h);
  writeFile(home / "d/report.pdf", "new report");
  writeFile(home / "d/report (restored).pdf", "restored before");
  writeFile(home / "d/Photos.2020", "a file took the name");

  std::map<std::string, std::string> got;
  for (const auto& e : h.entries()) got[e.original] = h.restore(e);
  EXPECT_EQ(got[home / "d/report.pdf"], home / "d/report (restored 2).pdf");
  EXPECT_EQ(got[home / "d/Photos.2020"], home / "d/Photos.2020 (restored)");
  EXPECT_EQ(readFile(home / "d/report (restored 2).pdf"), "old report");
  EXPECT_EQ(readFile(home / "d/report.pdf"), "new report");
  EXPECT_EQ(readFile(home / "d/report (restored).pdf"), "restored before");
  EXPECT_EQ(readFile(home / "d/Photos.2020 (restored)/p.jpg"), "photo");
  for (const auto& e : h.entries()) EXPECT_EQ(e.restoredTo, got[e.original]);
}

TEST(FSTrash, ItemsInsideOthersGoWithTheirAncestor) {
  testenv::TempHome home;
  struct Case {
    std::vector<std::string> request;  // relative to home
    std::vector<std::string> moved;
  } cases[] = {
      {{"a", "a/f"}, {"a"}},
      {{"a/f", "a"}, {"a"}},
      {{"a/b/../b", "a/b/f"}, {"a/b/../b"}},
      {{"a/./b/", "a/b/f", "c"}, {"a/./b/", "c"}},
  };
  for (const auto& c : cases) {
    History h(std::nullopt);
    writeFile(home / "a/f", std::string(10'000, 'x'));
    writeFile(home / "a/b/f", std::string(20'000, 'y'));
    writeFile(home / "c", "c");
    std::vector<std::string> request;
    for (const auto& r : c.request) request.push_back(home / r);
    std::unordered_map<std::string, int64_t> sizes;
    for (const auto& r : request) sizes[r] = 1000 + static_cast<int64_t>(r.size());
    FS::TrashResult result = FS::trash(request, sizes, h);
    EXPECT_TRUE(result.failed.empty());
    std::vector<std::string> moved;
    int64_t freed = 0;
    for (const auto& e : h.entries()) moved.push_back(e.original);
    std::vector<std::string> expected;
    for (const auto& m : c.moved) {
      expected.push_back(home / m);
      freed += sizes[home / m];
    }
    EXPECT_EQ(sorted(moved), sorted(expected)) << c.request[0];
    EXPECT_EQ(result.freed, freed);
    fs::remove_all(home.path() + "/a");
    fs::remove_all(home.path() + "/c");
  }
}

TEST(FSTrash, CloudItemsAreRefusedButTheirUnsyncedCachesMove) {
  testenv::TempHome home;
  writeFile(home / "Library/CloudStorage/Drive/a.txt", "cloud");
  writeFile(home / "Dropbox/.dropbox.cache/old", "cache");
  writeFile(home / "Dropbox (Personal)/.debris/inner.txt", "inner");
  History h(std::nullopt);
  FS::TrashResult r = FS::trash({home / "Library/CloudStorage/Drive/a.txt", home / "Dropbox/.dropbox.cache",
                                 home / "Dropbox (Personal)/.debris/inner.txt"},
                                {{home / "Dropbox/.dropbox.cache", 4096}}, h);
  EXPECT_EQ(sorted(r.failed),
            sorted({home / "Library/CloudStorage/Drive/a.txt", home / "Dropbox (Personal)/.debris/inner.txt"}));
  EXPECT_EQ(r.freed, 4096);
  EXPECT_TRUE(fs::exists(home / "Library/CloudStorage/Drive/a.txt"));
  EXPECT_TRUE(fs::exists(home / "Dropbox (Personal)/.debris/inner.txt"));
  EXPECT_FALSE(fs::exists(home / "Dropbox/.dropbox.cache"));
  ASSERT_EQ(h.entries().size(), 1u);
}

TEST(FSTrash, MissingAndRepeatedItemsFail) {
  testenv::TempHome home;
  writeFile(home / "twice", "t");
  History h(std::nullopt);
  FS::TrashResult r = FS::trash({home / "missing", home / "twice", home / "twice"}, {{home / "twice", 7}}, h);
  EXPECT_EQ(sorted(r.failed), sorted({home / "missing", home / "twice"}));
  EXPECT_EQ(r.freed, 7);
  EXPECT_EQ(h.entries().size(), 1u);

  // Rows: the first row's size counts for a path listed twice.
  writeFile(home / "row", "r");
  FileItem first, second;
  first.url = second.url = home / "row";
  first.size = 7;
  second.size = 9;
  r = FS::trash(std::vector<FileItem>{first, second}, h);
  EXPECT_EQ(r.freed, 7);
  EXPECT_EQ(r.failed, std::vector<std::string>{home / "row"});
}

TEST(FSTrash, EmptyRequestRecordsNothingAndStillPostsDidClean) {
  testenv::TempHome home;
  int posted = 0;
  auto token = NotificationCenter::observe(kVantoroDidClean, [&] { ++posted; });
  History h(std::nullopt);
  int told = 0;
  h.observe([&] { ++told; });
  FS::TrashResult r = FS::trash(std::vector<std::string>{}, {}, h);
  EXPECT_EQ(r.freed, 0);
  EXPECT_TRUE(r.failed.empty());
  EXPECT_EQ(told, 0);
  EXPECT_EQ(posted, 1);
  writeFile(home / "f", "");
  FS::trash({home / "f"}, {}, h);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(posted, 2);
  NotificationCenter::remove(token);
}
