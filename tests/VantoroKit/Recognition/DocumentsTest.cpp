#include "VantoroKit/Recognition/Documents.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/TestEnv.h"

namespace {

// Which glob answers a name when several could: the heaviest of a file
// (listed first), the first folder's before the next one's, the longest
// extension, case aside on both sides; and what a missing file adds.
TEST(Documents, GlobsAnswerInTheDatabasesOrder) {
  testenv::TempDir dir;
  testenv::writeFile(dir / "a/mime/globs2",
                     "# heaviest first, as update-mime-database writes them\n"
                     "80:text/x-first:*.dup\n"
                     "50:text/x-second:*.dup\n"
                     "50:application/x-compressed-tar:*.tar.gz\n"
                     "50:application/gzip:*.gz\n"
                     "50:text/x-c++src:*.C:cs\n"
                     "50:text/x-pattern:*.[ab]\n"
                     "50:text/x-broken\n");
  testenv::writeFile(dir / "b/mime/globs2", "90:text/x-later:*.dup\n50:text/x-only-b:*.onlyb\n");
  const Documents::Database db = Documents::Database::read({dir / "a", dir / "missing", dir / "b"});
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"x.dup", "text/x-first"},    {"X.DUP", "text/x-first"},   {"x.tar.gz", "application/x-compressed-tar"},
      {"x.gz", "application/gzip"}, {"main.c", "text/x-c++src"}, {"y.onlyb", "text/x-only-b"},
      {"y.a", std::nullopt},                                 // a pattern is no extension
      {"noext", std::nullopt},      {".dup", std::nullopt},  // a hidden name, not an extension
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(db.typeOf(name), want) << name;
}

// The database is read at the first name with an extension, yet it is the
// one the environment named when it was asked for, and its copies share it.
TEST(Documents, TheDatabaseIsTheOneNamedWhenAskedFor) {
  testenv::TempDir dir;
  testenv::writeFile(dir / "then/mime/globs2", "50:text/x-then:*.both\n");
  testenv::writeFile(dir / "now/mime/globs2", "50:text/x-now:*.both\n");
  testenv::ScopedEnv dirs("XDG_DATA_DIRS", dir / "none");
  std::optional<testenv::ScopedEnv> home;
  home.emplace("XDG_DATA_HOME", dir / "then");
  const Documents::Database db = Documents::Database::current();
  home.reset();
  home.emplace("XDG_DATA_HOME", dir / "now");
  const Documents::Database copy = db;
  EXPECT_EQ(copy.typeOf("a.both"), "text/x-then");
  EXPECT_EQ(db.typeOf("a.both"), "text/x-then");
  EXPECT_EQ(Documents::Database::current().typeOf("a.both"), "text/x-now");
}

// Each folder's globs are read once, however many times and by whatever
// path the environment names it, and the glob cap ends the read: a
// folder named again would fill the cap (once 499 MB for one named 120
// times) and hide the folders after it.
TEST(Documents, AFolderNamedAgainIsReadOnce) {
  testenv::TempDir dir;
  std::string many;
  for (int i = 0; i < 60'000; ++i)
    many += "50:application/x-kind" + std::to_string(i) + ":*.k" + std::to_string(i) + "\n";
  testenv::writeFile(dir / "a/mime/globs2", many);
  testenv::writeFile(dir / "b/mime/globs2", "50:text/x-only-b:*.onlyb\n");
  std::filesystem::create_directory_symlink(dir / "a", dir / "link");
  const Documents::Database db = Documents::Database::read({dir / "a", dir / "a", dir / "link", dir / "b"});
  EXPECT_EQ(db.typeOf("x.k59999"), "application/x-kind59999");
  EXPECT_EQ(db.typeOf("y.onlyb"), "text/x-only-b");
  // Past the cap nothing more is read: the first folder's 60,000 and the
  // second's 40,000 fill it, the third's are not read.
  testenv::writeFile(dir / "c/mime/globs2", many);
  const Documents::Database capped = Documents::Database::read({dir / "a", dir / "c", dir / "b"});
  EXPECT_EQ(capped.typeOf("x.k1"), "application/x-kind1");
  EXPECT_EQ(capped.typeOf("y.onlyb"), std::nullopt);
}

// Only each glob's extension and type are kept, not the files' text: three
// files of 3 MiB of comments hold nothing once read (once 9 MiB).
TEST(Documents, OnlyTheGlobsAreKept) {
  testenv::TempDir dir;
  std::string comments;
  while (comments.size() < (size_t{3} << 20)) comments += "# " + std::string(97, 'c') + "\n";
  std::vector<std::string> folders;
  for (const char* name : {"a", "b", "c"}) {
    testenv::writeFile(dir / (std::string(name) + "/mime/globs2"),
                       comments + "50:text/x-" + name + ":*." + name + "\n");
    folders.push_back(dir / name);
  }
  const size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
  const Documents::Database db = Documents::Database::read(folders);
  const size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
  EXPECT_EQ(db.typeOf("x.c"), "text/x-c");
  EXPECT_LT(after, before + (size_t{1} << 20));
}

}  // namespace
