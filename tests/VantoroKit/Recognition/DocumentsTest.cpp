#include "VantoroKit/Recognition/Documents.h"

#include <gtest/gtest.h>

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

}  // namespace
