// The rules under Auto Clean: schedules, partial downloads and the old items
// of a folder, on real files in a temporary HOME. File times cannot be set
// into the past for the added date (the status-change time), so the tests
// move `now` forward instead.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include "Platform/Files/Trash.h"
#include "Platform/Text/Calendar.h"
#include "VantoroKit/AutoClean/AutoCleanRules.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/AutoClean/TrashRecords.h"

namespace fs = std::filesystem;
using testenv::writeFile;
using Frequency = AutoCleanRules::Frequency;

namespace {

constexpr double kDay = 86400;

std::set<std::string> names(const std::vector<std::string>& paths) {
  std::set<std::string> out;
  for (const std::string& p : paths) out.insert(fs::path(p).filename().string());
  return out;
}

void setModified(const std::string& path, double t) {
  fs::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(t)))));
}

// An item in the home Trash with a record saying it went there at `deleted`.
void trashed(const std::string& name, int64_t deleted) {
  writeFile(Trash::homeTrash() + "/files/" + name, name);
  testenv::trashRecord(name, double(deleted));
}

std::string iso(double t) {
  time_t tt = static_cast<time_t>(t);
  tm parts{};
  gmtime_r(&tt, &parts);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buf;
}

}  // namespace

TEST(AutoCleanRules, FrequenciesAndTheirStoredTexts) {
  EXPECT_EQ(AutoCleanRules::allFrequencies, (std::array{Frequency::daily, Frequency::weekly, Frequency::monthly}));
  for (Frequency f : AutoCleanRules::allFrequencies)
    EXPECT_EQ(AutoCleanRules::frequency(AutoCleanRules::rawValue(f)), f);
  EXPECT_EQ(AutoCleanRules::rawValue(Frequency::monthly), "monthly");
  for (const char* none : {"Daily", "Weekly", "hourly", "", "weekly "})
    EXPECT_FALSE(AutoCleanRules::frequency(none)) << none;
  EXPECT_EQ(AutoCleanRules::period(Frequency::daily), Calendar::Unit::day);
  EXPECT_EQ(AutoCleanRules::period(Frequency::weekly), Calendar::Unit::week);
  EXPECT_EQ(AutoCleanRules::period(Frequency::monthly), Calendar::Unit::month);
  EXPECT_EQ(AutoCleanRules::partial(),
            (std::unordered_set<std::string>{"download", "crdownload", "part", "partial", "opdownload", "tmp"}));
}

TEST(AutoCleanRules, OldDownloads) {
  testenv::TempHome home;
  const std::string dl = home / "Downloads";
  for (const char* n : {"movie.part", "installer.CRDOWNLOAD", "Setup.Tmp", "a.partial", "b.opdownload", "c.download",
                        ".DS_Store", ".hidden.zip", "plain", "archive.tar.gz", "report.pdf", "ends with dot."})
    writeFile(dl + "/" + n, "x");
  writeFile(dl + "/folder/old/inner.txt", "x");
  writeFile(dl + "/touched/inner.txt", "x");
  writeFile(dl + "/opened.pdf", "x");
  fs::create_directories(dl + "/.git");
  fs::create_directories(dl + "/huge");
  for (int i = 0; i <= 20'000; ++i) writeFile(dl + "/huge/" + std::to_string(i), "");

  // Everything above was added now; the clock moves 100 days on.
  const double now = testenv::wallNow() + 100 * kDay;
  setModified(dl + "/touched/inner.txt", now - 1 * kDay);  // changed "yesterday"
  writeFile(home / ".local/share/recently-used.xbel",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n"
            "  <bookmark href=\"file://" +
                Trash::encodePath(dl + "/opened.pdf") + "\" added=\"" + iso(now - 200 * kDay) + "\" modified=\"" +
                iso(now - 200 * kDay) + "\" visited=\"" + iso(now - 1 * kDay) + "\"/>\n</xbel>\n");

  const std::set<std::string> always{"plain", "archive.tar.gz", "report.pdf", "ends with dot.", "folder"};
  std::set<std::string> withoutWalk = always;
  withoutWalk.insert({"touched", "opened.pdf", "huge"});
  EXPECT_EQ(names(AutoCleanRules::old(dl, 90, now, false)), withoutWalk);
  EXPECT_EQ(names(AutoCleanRules::old(dl, 90, now, true)), always);

  // Nothing was added 101 days before `now`.
  EXPECT_TRUE(AutoCleanRules::old(dl, 101, now, false).empty());
  // With 0 days everything added before the call counts.
  EXPECT_EQ(names(AutoCleanRules::old(dl, 0, testenv::wallNow(), false)), withoutWalk);
  EXPECT_TRUE(AutoCleanRules::old(home / "missing", 0, now, false).empty());
}

TEST(AutoCleanRules, OldTrashItemsGoByTheirRecordsToTheSecond) {
  testenv::TempHome home;
  const int64_t deleted = static_cast<int64_t>(testenv::wallNow()) - 3600;
  trashed("exact", deleted);
  trashed("newer", deleted + 1);
  trashed("old.part", deleted - 100 * 86400);  // still being written, whatever its age
  trashed(".hidden", deleted - 100 * 86400);
  // Without a readable record the status-change time counts: just now.
  writeFile(Trash::homeTrash() + "/files/bare", "b");

  const std::string files = Trash::homeTrash() + "/files";
  const double now = double(deleted) + 30 * kDay;
  EXPECT_EQ(names(AutoCleanRules::old(files, 30, now, false)), std::set<std::string>{"exact"});
  EXPECT_EQ(names(AutoCleanRules::old(files, 30, now + 1, false)), (std::set<std::string>{"exact", "newer"}));
  EXPECT_EQ(names(AutoCleanRules::old(files, 30, testenv::wallNow() + 30 * kDay, false)),
            (std::set<std::string>{"exact", "newer", "bare"}));
}
