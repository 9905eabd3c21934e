// Device backups and the junk that cloud-storage clients keep in the home folder.
#include <array>
#include <chrono>
#include <string_view>
#include <vector>

#include "Platform/Files/Files.h"
#include "Platform/Formats/PlistFile.h"
#include "Platform/Text/DateText.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Junk/JunkPlaces.h"
#include "VantoroKit/Junk/JunkScanner.h"

namespace JunkScanner {
namespace {

constexpr const char* kBackupFolder = "Library/Application Support/MobileSync/Backup";

struct CloudRow {
  const char* label;
  const char* pattern;
  bool container;
};

constexpr std::array kCloudRows{
    CloudRow{"Google Drive · Logs", "Library/Application Support/Google/DriveFS/Logs", false},
    CloudRow{"Google Drive · Crash reports", "Library/Application Support/Google/DriveFS/Crashpad", false},
    CloudRow{"Google Drive · Web cache", "Library/Application Support/Google/DriveFS/cef_cache/Cache", false},
    CloudRow{"Google Drive · Web code cache", "Library/Application Support/Google/DriveFS/cef_cache/Code Cache", false},
    CloudRow{"Google Drive · Thumbnails", "Library/Application Support/Google/DriveFS/*/thumbnails_cache", false},
    CloudRow{"OneDrive · Sync logs", "Library/Group Containers/UBF8T346G9.OneDriveStandaloneSuite/FileProviderLogs",
             false},
    CloudRow{"OneDrive · Cache", "Library/Containers/com.microsoft.OneDrive*/Data/Library/Caches", true},
    CloudRow{"OneDrive · Logs", "Library/Containers/com.microsoft.OneDrive*/Data/Library/Logs", true},
    CloudRow{"Dropbox · Cache", "Dropbox*/.dropbox.cache", false},
    CloudRow{"Dropbox · Cache", "Library/CloudStorage/Dropbox*/.dropbox.cache", false},
    CloudRow{"MEGA · Logs", "Library/Application Support/Mega Limited/MEGAsync/logs", false},
    CloudRow{"MEGA · Local rubbish bin", "MEGA*/.debris", false},
    CloudRow{"Box · Logs", "Library/Application Support/Box/Box/logs", false}};

std::string backupLabel(const places::Child& child) {
  auto info = PlistFile::read(places::join(child.path, "Info.plist"));
  std::string name = child.name;
  std::string suffix;
  if (info) {
    if (auto dev = info->text("Device Name")) name = *dev;
    if (auto date = info->date("Last Backup Date")) {
      // Whole seconds, as the date was always shown.
      suffix = " · " + DateText::abbreviated(std::chrono::floor<std::chrono::seconds>(*date));
    }
  }
  return name + suffix;
}

}  // namespace

std::vector<FileItem> iosBackups() {
  std::vector<FileItem> out;
  if (!FS::hasFullDiskAccess()) return out;
  for (const places::Child& child : places::children(places::join(FS::home(), kBackupFolder))) {
    std::string label = backupLabel(child);
    int64_t size = places::measure(child);
    if (size < 1) continue;
    FileItem it = places::item(child.path, size, false);
    it.label = std::move(label);
    out.push_back(std::move(it));
  }
  places::sortBySize(out);
  return out;
}

std::vector<std::string> expand(const std::string& pattern) {
  std::vector<std::string> paths{FS::home()};
  std::string_view rest = pattern;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string comp(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (comp.empty()) continue;
    std::vector<std::string> next;
    if (comp.back() == '*') {
      const std::string prefix = comp.substr(0, comp.size() - 1);
      for (const std::string& p : paths) {
        for (const places::Child& c : places::children(p)) {
          if (c.name.starts_with(prefix)) next.push_back(c.path);
        }
      }
    } else {
      for (const std::string& p : paths) next.push_back(places::join(p, comp));
    }
    paths = std::move(next);
  }
  std::vector<std::string> found;
  for (std::string& p : paths) {
    if (Files::exists(p)) found.push_back(std::move(p));
  }
  return found;
}

std::vector<FileItem> cloudJunk() {
  std::vector<FileItem> out;
  const bool fullAccess = FS::hasFullDiskAccess();
  for (const CloudRow& row : kCloudRows) {
    const std::string pattern = row.pattern;
    if (!fullAccess && pattern.find("Containers/") != std::string::npos) continue;
    for (const std::string& matched : expand(pattern)) {
      std::vector<places::Child> candidates;
      if (row.container) {
        candidates = places::children(matched);
      } else {
        candidates.push_back({matched.substr(matched.rfind('/') + 1), matched, 0, 0});
      }
      for (const places::Child& c : candidates) {
        if (!Files::exists(c.path)) continue;
        int64_t size = row.container ? places::measure(c) : places::measure(c.path);
        if (size <= 0) continue;
        FileItem it = places::item(c.path, size, c.name != ".debris");
        it.label = row.container ? std::string(row.label) + " · " + c.name : std::string(row.label);
        out.push_back(std::move(it));
      }
    }
  }
  places::sortBySize(out);
  return out;
}

}  // namespace JunkScanner
