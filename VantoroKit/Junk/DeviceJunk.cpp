// Device backups and the junk that cloud-storage clients keep in the home folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <sstream>
#include <vector>

#include <plist/plist.h>

#include "Platform/DateText.h"
#include "Platform/PlistShape.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Junk/JunkPlaces.h"
#include "VantoroKit/Junk/JunkScanner.h"

namespace JunkScanner {
namespace {

constexpr const char* kBackupFolder = "Library/Application Support/MobileSync/Backup";
// Info.plist files are a few kilobytes; anything far larger is not one.
constexpr off_t kMaxInfoPlist = 64 << 20;
// Containers in a backup's Info.plist nest a few levels; far deeper is not one.
constexpr PlistShape::Limits kInfoShape{.maxDepth = 32};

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
    CloudRow{"OneDrive · Sync logs", "Library/Group Containers/UBF8T346G9.OneDriveStandaloneSuite/FileProviderLogs", false},
    CloudRow{"OneDrive · Cache", "Library/Containers/com.microsoft.OneDrive*/Data/Library/Caches", true},
    CloudRow{"OneDrive · Logs", "Library/Containers/com.microsoft.OneDrive*/Data/Library/Logs", true},
    CloudRow{"Dropbox · Cache", "Dropbox*/.dropbox.cache", false},
    CloudRow{"Dropbox · Cache", "Library/CloudStorage/Dropbox*/.dropbox.cache", false},
    CloudRow{"MEGA · Logs", "Library/Application Support/Mega Limited/MEGAsync/logs", false},
    CloudRow{"MEGA · Local rubbish bin", "MEGA*/.debris", false},
    CloudRow{"Box · Logs", "Library/Application Support/Box/Box/logs", false}};

using PlistPtr = std::unique_ptr<void, decltype(&plist_free)>;

// The backup's Info.plist, XML or binary; a null pointer when missing,
// unreadable, not a regular file (a FIFO would block the scan) or not a
// shallow tree.
PlistPtr readInfo(const std::string& path) {
  PlistPtr none(nullptr, plist_free);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return none;
  struct stat st{};
  std::string data;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxInfoPlist) {
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < data.size()) {
      ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n > 0) {
        got += static_cast<size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    data.resize(got);  // a file cut short meanwhile is parsed as read
  }
  ::close(fd);
  if (data.empty() || !PlistShape::safeToParse(data, kInfoShape)) return none;
  plist_t root = nullptr;
  plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
  if (!root) return none;
  if (plist_get_node_type(root) != PLIST_DICT) {
    plist_free(root);
    return none;
  }
  return PlistPtr(root, plist_free);
}

std::string backupLabel(const places::Child& child) {
  PlistPtr info = readInfo(places::join(child.path, "Info.plist"));
  std::string name = child.name;
  std::string suffix;
  if (info) {
    plist_t dev = plist_dict_get_item(info.get(), "Device Name");
    if (dev && plist_get_node_type(dev) == PLIST_STRING) {
      char* s = nullptr;
      plist_get_string_val(dev, &s);
      if (s) {
        name = s;
        free(s);
      }
    }
    plist_t date = plist_dict_get_item(info.get(), "Last Backup Date");
    if (date && plist_get_node_type(date) == PLIST_DATE) {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(date, &sec, &usec);
      // Property-list dates count from 1 January 2001.
      constexpr int64_t kEpoch2001 = 978307200;
      auto t = std::chrono::system_clock::time_point(std::chrono::seconds(kEpoch2001 + sec));
      suffix = " · " + DateText::abbreviated(t);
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
  std::istringstream parts(pattern);
  std::string comp;
  while (std::getline(parts, comp, '/')) {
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
    if (places::exists(p)) found.push_back(std::move(p));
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
        if (!places::exists(c.path)) continue;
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
