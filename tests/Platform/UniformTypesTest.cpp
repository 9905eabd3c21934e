#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

namespace {

// The bytes this process has read so far (/proc/self/io), or -1.
long long bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long n = -1;
  while (io >> key >> n)
    if (key == "rchar:") return n;
  return -1;
}

}  // namespace

// A data folder is the user's to fill: whatever its "mime/globs2" is, the
// database is read within its bounds (at most 4 MiB of a file and 16 MiB of
// all, each file once, the read ended at 100,000 globs, lines of 4 KiB) and
// nothing waits.
TEST(UniformTypes, HostileGlobFilesAreReadWithinTheirBounds) {
  if (bytesRead() < 0) GTEST_SKIP() << "/proc/self/io is not there to count the bytes read";
  testenv::TempDir dir;
  const std::string later = dir / "later";
  testenv::writeFile(later + "/mime/globs2", "50:text/x-later:*.later\n");
  std::string many;  // 150,000 short globs, 3.6 MB
  for (int i = 0; i < 150'000; ++i) many += "50:a/b" + std::to_string(i) + ":*.k" + std::to_string(i) + "\n";
  std::string small;  // 1,000 globs, 33 kB
  for (int i = 0; i < 1'000; ++i) small += "50:text/x-kind" + std::to_string(i) + ":*.s" + std::to_string(i) + "\n";

  struct Case {
    const char* name;
    std::function<std::vector<std::string>(const std::string&)> make;  // the folders, made in the folder given
    std::vector<std::pair<const char*, std::optional<std::string>>> answers;
    long long mostRead;
  };
  const std::vector<Case> cases = {
      {"a FIFO",
       [&](const std::string& f) {
         std::filesystem::create_directories(f + "/mime");
         EXPECT_EQ(::mkfifo((f + "/mime/globs2").c_str(), 0600), 0);
         return std::vector<std::string>{f, later};
       },
       {{"later", "text/x-later"}},
       64},
      {"a link to /dev/zero",
       [&](const std::string& f) {
         std::filesystem::create_directories(f + "/mime");
         std::filesystem::create_symlink("/dev/zero", f + "/mime/globs2");
         return std::vector<std::string>{f, later};
       },
       {{"later", "text/x-later"}},
       64},
      {"a link loop",
       [&](const std::string& f) {
         std::filesystem::create_directories(f + "/mime");
         std::filesystem::create_symlink(f + "/mime/globs2", f + "/mime/globs2");
         return std::vector<std::string>{f, later};
       },
       {{"later", "text/x-later"}},
       64},
      {"a sparse file of 1 GiB",
       [&](const std::string& f) {
         testenv::writeFile(f + "/mime/globs2", "50:text/x-near:*.near\n");
         std::filesystem::resize_file(f + "/mime/globs2", size_t{5} << 20);
         std::ofstream(f + "/mime/globs2", std::ios::app) << "\n50:text/x-far:*.far\n";
         std::filesystem::resize_file(f + "/mime/globs2", size_t{1} << 30);
         return std::vector<std::string>{f, later};
       },
       {{"near", "text/x-near"}, {"far", std::nullopt}, {"later", "text/x-later"}},
       (4 << 20) + 4096},
      {"150,000 globs",
       [&](const std::string& f) {
         testenv::writeFile(f + "/mime/globs2", many);
         return std::vector<std::string>{f, later};
       },
       {{"k99999", "a/b99999"}, {"k100000", std::nullopt}, {"later", std::nullopt}},
       (4 << 20) + 4096},
      {"one folder named 120 times",
       [&](const std::string& f) {
         testenv::writeFile(f + "/mime/globs2", small);
         std::filesystem::create_directory_symlink(f, f + "-link");
         std::vector<std::string> folders;
         const std::string spellings[] = {f, f + "/", f + "/.", f + "//", f + "-link", f + "-link/./"};
         for (int i = 0; i < 20; ++i)
           for (const auto& s : spellings) folders.push_back(s);
         folders.push_back(later);
         return folders;
       },
       {{"s999", "text/x-kind999"}, {"later", "text/x-later"}},
       2 * 33'000},
      {"five sparse files of 4 MiB",
       [&](const std::string& f) {
         std::vector<std::string> folders;
         for (int i = 0; i < 5; ++i) {
           const std::string one = f + std::to_string(i);
           testenv::writeFile(one + "/mime/globs2", "50:text/x-near:*.near" + std::to_string(i) + "\n");
           std::filesystem::resize_file(one + "/mime/globs2", size_t{4} << 20);
           folders.push_back(one);
         }
         folders.push_back(later);
         return folders;
       },
       {{"near3", "text/x-near"}, {"near4", std::nullopt}, {"later", std::nullopt}},
       (16 << 20) + 4096},
      {"a line of 8 kB",
       [&](const std::string& f) {
         testenv::writeFile(f + "/mime/globs2",
                            "50:text/x-long:*.long" + std::string(8000, 'x') + "\n50:text/x-after:*.after\n");
         return std::vector<std::string>{f, later};
       },
       {{"after", "text/x-after"}, {"later", "text/x-later"}},
       8100},
  };
  for (const Case& c : cases) {
    testenv::TempDir own;
    const std::vector<std::string> folders = c.make(own / "data");
    const long long before = bytesRead();
    const Database db(folders);
    // The count read before the database also counts what that read of /proc held.
    EXPECT_LE(bytesRead() - before, c.mostRead + 1024) << c.name;
    for (const auto& [ext, type] : c.answers) EXPECT_EQ(db.type(ext), type) << c.name << ": " << ext;
  }
}
