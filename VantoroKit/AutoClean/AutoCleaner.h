// Auto Clean's engine: what the clean that runs on a schedule or on request
// removes (the safe junk, items kept in the Trash for a set number of days,
// deleted for good, and Downloads left untouched for a set number of days,
// moved to the Trash), one clean at a time across the app and the agent
// (ProcessLock on lockPath()), the outcome it records in the settings for the
// page, the agent and the widget, and when the next one is due.
//
// Stateless; callable from any thread. plan(), execute(), pass() and
// cleanSafeJunk() are slow (they measure and move files): callers keep them
// off the main thread. A struct of static members rather than a namespace,
// so the page's model (AutoClean) carries these names as its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Text/Calendar.h"
#include "VantoroKit/AutoClean/AutoCleanRules.h"
#include "VantoroKit/Core/FileItem.h"
#include "VantoroKit/Core/JunkCategory.h"

class Settings;

struct AutoCleaner {
  // Settings keys, shared by the page, the engine and the agent.
  static constexpr const char* kEnabled = "autoClean.enabled";
  static constexpr const char* kFrequency = "autoClean.frequency";
  static constexpr const char* kJunk = "autoClean.junk";
  static constexpr const char* kEmptyTrash = "autoClean.emptyTrash";
  static constexpr const char* kEmptyTrashDays = "autoClean.emptyTrashDays";
  static constexpr const char* kDownloads = "autoClean.downloads";
  static constexpr const char* kDownloadsDays = "autoClean.downloadsDays";
  static constexpr const char* kLastRun = "autoClean.lastRun";      // seconds since 1970
  static constexpr const char* kLastFreed = "autoClean.lastFreed";  // bytes
  static constexpr const char* kRanOnce = "autoClean.ranOnce";
  static constexpr const char* kSource = "Auto Clean";  // the history's name for these moves

  // The day counts the page offers; stored counts are kept within them.
  static constexpr int64_t kTrashDaysMin = 1, kTrashDaysMax = 365;
  static constexpr int64_t kDownloadsDaysMin = 7, kDownloadsDaysMax = 730;

  // What to clean, as stored.
  struct Settings {
    bool junk = true;
    bool trash = false;
    int64_t trashDays = 30;
    bool downloads = false;
    int64_t downloadsDays = 90;

    // A stored count of the wrong type reads as its default; one outside the
    // page's range is clamped into it, so a count of 0 or below never
    // empties the whole Trash.
    static Settings load(const ::Settings& domain);
  };

  struct Plan {
    std::vector<FileItem> junk;       // moved to the Trash
    std::vector<FileItem> trash;      // deleted for good
    std::vector<FileItem> downloads;  // moved to the Trash
    int64_t total() const;
  };

  using JunkSource = std::function<std::vector<JunkCategory>()>;
  using Clock = std::function<double()>;  // seconds since 1970

  // The folder whose old items are deleted: the home Trash's "files".
  static std::string trashFolder();
  // "Downloads" of the home folder.
  static std::string downloadsFolder();
  // "clean.lock" in the application-support folder, the same for app and agent.
  static std::string lockPath();

  // ---- Cleaning

  // What a clean would remove now, measured (a link counts 0 bytes). Runs
  // `junk` only when the junk switch is on.
  static Plan plan(const Settings& settings, double now, const JunkSource& junk);
  // Deletes the old Trash items lying directly in trashFolder() with their
  // records, then moves the junk and the downloads to the Trash in one
  // FS::trash call recorded under kSource. Returns the bytes freed; what
  // could not be removed counts nothing.
  static int64_t execute(const Plan& plan);

  // One clean as `domain` says, under the lock: plans at `clock()`, executes,
  // then stamps the clock as the last run and, read again, as the widget's
  // last clean, with the bytes freed. Returns those bytes; absent when another
  // clean held the lock, which writes nothing.
  static std::optional<int64_t> pass(::Settings& domain, const Clock& clock, const JunkSource& junk);
  // The safe junk alone, whatever the switches, under the lock; the bytes
  // freed (0 when the lock was held). Writes the widget's last clean either
  // way, so the widget shows this attempt.
  static int64_t cleanSafeJunk(::Settings& domain, const Clock& clock, const JunkSource& junk);

  // The page's line for a clean that freed `freed` bytes: "Freed 1.2 GB" or "Nothing to clean".
  static std::string outcome(int64_t freed);
  // The notice the agent posts after a scheduled clean: none when the clean
  // was skipped for the lock or freed nothing.
  struct Notice {
    std::string title;
    std::string body;
  };
  static std::optional<Notice> notice(const std::optional<int64_t>& freed);

  // ---- Schedule

  // Stamps the first schedule point when Auto Clean is switched on for the
  // first time; whether it wrote (a stamp from earlier use stays).
  static bool turnedOn(::Settings& domain, double now);
  // The next scheduled run: the last run plus one period, in local calendar
  // terms; none while switched off or never stamped. An unknown or absent
  // frequency is weekly; a date the calendar cannot produce is the last run
  // itself.
  static std::optional<double> nextRun(const ::Settings& domain, const Calendar& calendar);
  static AutoCleanRules::Frequency frequency(const ::Settings& domain);
};
