#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Text/UniformTypes.h"
#include "tests/TestEnv.h"

using UniformTypes::Database;
using UniformTypes::Supertype;

// Two data folders: the first one's globs count before the second's on equal weight.
TEST(UniformTypes, GlobsByWeightThenFolderThenLine) {
  testenv::TempDir dir;
  testenv::writeFile(dir / "a/mime/globs2",
                     "# generated\n"
                     "50:text/x-first:*.tie\n"
                     "50:text/x-second:*.tie\n"
                     "50:application/x-low:*.key\n"
                     "80:application/x-high:*.key\n"
                     "50:text/x-c++src:*.C:cs\n"
                     "50:text/x-c:*.c\n"
                     "50:application/x-double:*.tar.gz\n"
                     "50:application/x-wild:*.[ab]x\n"
                     "50:application/x-core:core:cs\n"
                     "broken line\n"
                     "x:image/x-badweight:*.bad\n"
                     "50:__NOGLOBS__:*.none\n");
  testenv::writeFile(dir / "b/mime/globs2",
                     "50:image/x-later:*.tie\n"
                     "90:video/x-later-but-heavier:*.heavy\n"
                     "50:audio/x-light:*.heavy\n"
                     "50:image/png:*.PNG\n");
  const Database db({dir / "a", dir / "missing", dir / "b"});

  const struct {
    const char* ext;
    std::optional<std::string> type;
  } cases[] = {
      {"tie", "text/x-first"},                 // first folder, first line
      {"key", "application/x-high"},           // the heavier glob
      {"heavy", "video/x-later-but-heavier"},  // weight beats folder order
      {"png", "image/png"},                    // globs compare without case
      {"PnG", "image/png"},
      {"C", "text/x-c++src"},  // a "cs" glob, exact
      {"c", "text/x-c"},
      {"gz", std::nullopt},  // only "*.tar.gz": never an extension
      {"ax", std::nullopt},  // wildcards are not extensions
      {"core", std::nullopt},
      {"bad", std::nullopt},
      {"none", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(db.type(c.ext), c.type) << c.ext;
}

TEST(UniformTypes, ConformanceIsTheTopLevelType) {
  EXPECT_TRUE(UniformTypes::conforms("image/svg+xml", Supertype::image));
  EXPECT_TRUE(UniformTypes::conforms("video/quicktime", Supertype::movie));
  EXPECT_TRUE(UniformTypes::conforms("audio/flac", Supertype::audio));
  EXPECT_FALSE(UniformTypes::conforms("video/mp4", Supertype::image));
  EXPECT_FALSE(UniformTypes::conforms("application/x-image", Supertype::image));
  EXPECT_FALSE(UniformTypes::conforms("text/html", Supertype::movie));
}

// The database follows $XDG_DATA_DIRS.
TEST(UniformTypes, CurrentReadsTheDataFoldersOfTheEnvironment) {
  testenv::TempDir dir;
  testenv::writeFile(dir / "share/mime/globs2", "50:image/x-fixture:*.fixt\n");
  const char* saved = std::getenv("XDG_DATA_DIRS");
  const std::string before = saved ? saved : "";
  setenv("XDG_DATA_DIRS", (dir / "share").c_str(), 1);
  EXPECT_EQ(UniformTypes::typeOf("fixt"), "image/x-fixture");
  EXPECT_EQ(UniformTypes::typeOf("png"), std::nullopt);
  if (saved)
    setenv("XDG_DATA_DIRS", before.c_str(), 1);
  else
    unsetenv("XDG_DATA_DIRS");
}
