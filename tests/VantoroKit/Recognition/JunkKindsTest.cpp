#include "VantoroKit/Recognition/JunkKinds.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using JunkKinds::Kind;

// Folder names as apps write them, the kind each gives and whether it is kept.
TEST(JunkKinds, FolderNamesGiveTheirKindCaseAside) {
  const std::vector<std::pair<std::string, std::optional<Kind>>> cases = {
      {"cache", Kind::cache},
      {"Cache", Kind::cache},
      {"Caches", Kind::cache},
      {".cache", Kind::cache},
      {"cache2", Kind::cache},
      {"Code Cache", Kind::cache},
      {"GPUCache", Kind::cache},
      {"ShaderCache", Kind::cache},
      {"shadercache", Kind::cache},
      {"GLCache", Kind::cache},
      {"ComputeCache", Kind::cache},
      {"media_cache", Kind::cache},
      {"CacheStorage", Kind::cache},
      {"CachedData", Kind::cache},
      {"eln-cache", Kind::cache},
      {"media_cache_v3", Kind::cache},
      {"webcache2", Kind::cache},
      {"Cache-v2", Kind::cache},
      {"Thumbnails", Kind::cache},
      {"crash-reports", Kind::crash},
      {"logs", Kind::log},
      {"Log", Kind::log},
      {"Crash Reports", Kind::crash},
      {"Crashpad", Kind::crash},
      {"minidumps", Kind::crash},
      {"crashes", Kind::crash},
      {"tmp", Kind::temporary},
      {"Temp", Kind::temporary},
      {".tmp", Kind::temporary},
      // Names that only look alike, and data whatever its name says.
      {"Cache Valley", std::nullopt},
      {"cached", std::nullopt},
      {"catalog", std::nullopt},
      {"logbook", std::nullopt},
      {"dialogs", std::nullopt},
      {"template", std::nullopt},
      {"temperature", std::nullopt},
      {"temp2", std::nullopt},  // a version marks only caches
      {"logs_v2", std::nullopt},
      {"v2", std::nullopt},
      {"cache.noindex", std::nullopt},
      {"attachments.noindex", std::nullopt},
      {"leveldb", std::nullopt},
      {"Local Storage", std::nullopt},
      {"envs", std::nullopt},
      {"bin", std::nullopt},
      {".git", std::nullopt},
      {"Pixel_7.avd", std::nullopt},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(JunkKinds::folderKind(name), kind) << name;
}

TEST(JunkKinds, FileNamesOfLogsAndCrashReports) {
  const std::vector<std::pair<std::string, std::optional<Kind>>> cases = {
      {"main.log", Kind::log},
      {"Main.LOG", Kind::log},
      {"daemon-1234.out.log", Kind::log},
      {"app.log.1", Kind::log},
      {"app.log.12.gz", Kind::log},
      {"app.log.gz", Kind::log},
      {"app.log.old", Kind::log},
      {".xsession-errors.old", Kind::log},
      {"1f3e-a2.dmp", Kind::crash},
      {"game.mdmp", Kind::crash},
      {"app_2024-01-01.crash", Kind::crash},
      {".log", std::nullopt},
      {"catalog", std::nullopt},
      {"changelog.txt", std::nullopt},
      {"app.log.x", std::nullopt},
      {"settings.ini.old", std::nullopt},  // a backup of settings is no log
      {"login.log", std::nullopt},         // kept: the name says logins
      {"000003.log", Kind::log},           // a log by name; a leveldb folder around it is kept
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(JunkKinds::fileKind(name), kind) << name;
}

TEST(JunkKinds, KeptEntriesWhateverTheirName) {
  const std::vector<std::tuple<std::string, bool, bool>> cases = {
      // name, folder, kept
      {"index.db", false, true},
      {"history.sqlite", false, true},
      {"Cookies", false, true},
      {"Login Data", false, true},
      {"config", false, true},
      {"gradle.properties", false, true},
      {"credentials.json", false, true},
      {"auth.json", false, true},
      {"msal_token_cache.json", false, true},
      {"debug.keystore", false, true},
      {"disk.qcow2", false, true},
      {"userdata-qemu.img", false, true},
      {"notes.txt.swp", false, true},
      {"000005.ldb", false, true},
      {"leveldb", true, true},
      {"https_x.indexeddb.leveldb", true, true},
      {"IndexedDB", true, true},
      {"envs", true, true},
      {"venv", true, true},
      {"bin", true, true},
      {"extensions", true, true},
      {"plugins", true, true},
      {"attachments.noindex", true, true},
      {".git", true, true},
      {"backups", true, true},
      {"data_1", false, false},
      {"index", false, false},
      {"main.log", false, false},
      {"Cache_Data", true, false},
      {"js", true, false},
      {"config", true, false},
  };
  for (const auto& [name, folder, kept] : cases) EXPECT_EQ(JunkKinds::isKept(name, folder), kept) << name;
}

}  // namespace
