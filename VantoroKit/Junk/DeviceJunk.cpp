// Device backups and the junk that cloud-storage clients keep in the home folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include <plist/plist.h>

#include "Platform/DateText.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Junk/JunkPlaces.h"
#include "VantoroKit/Junk/JunkScanner.h"

namespace JunkScanner {
namespace {

constexpr const char* kBackupFolder = "Library/Application Support/MobileSync/Backup";
// Info.plist files are a few kilobytes; anything far larger is not one.
constexpr off_t kMaxInfoPlist = 64 << 20;
// Containers in a backup's Info.plist nest a few levels; far deeper is not one.
constexpr unsigned kMaxInfoDepth = 32;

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

uint64_t bigEndian(std::string_view b, uint64_t at, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | uint8_t(b[at + i]);
  return v;
}

bool isContainer(unsigned kind) { return kind == 0xA || kind == 0xC || kind == 0xD; }
bool isRun(unsigned kind) { return kind >= 0x4 && kind <= 0x7; }  // data and strings

// One object's marker in a binary property list: its kind, its count (read
// from the integer that follows when the marker holds 0xF) and where its
// contents begin. False when the marker runs past `end`.
struct Marker {
  unsigned kind = 0;
  uint64_t count = 0;
  uint64_t contents = 0;
};
bool readMarker(std::string_view b, uint64_t o, uint64_t end, Marker& m) {
  m.kind = uint8_t(b[o]) >> 4;
  m.count = uint8_t(b[o]) & 0xF;
  m.contents = o + 1;
  if (m.count != 0xF || !(isContainer(m.kind) || isRun(m.kind))) return true;
  const uint64_t at = o + 1;
  if (at >= end || (uint8_t(b[at]) >> 4) != 1 || (uint8_t(b[at]) & 0xF) > 3) return false;
  const unsigned w = 1u << (uint8_t(b[at]) & 0xF);
  if (end - at < 1 + w) return false;
  m.count = bigEndian(b, at + 1, w);
  m.contents = at + 1 + w;
  return true;
}

// libplist 2.2 parses and frees nested containers recursively, parses an
// object again for every reference to it and copies a string or data object
// once per reference: a file of a few hundred bytes overflows the stack, never
// finishes or takes gigabytes. Only a shallow tree is handed to it: in XML,
// containers nested at most kMaxInfoDepth deep; in binary the same, no
// container reached twice, no more references than bytes, and the strings and
// data it would copy at most a few times the file.
bool shallowTree(std::string_view b) {
  if (!b.starts_with("bplist00")) {
    unsigned depth = 0;
    for (size_t at = b.find('<'); at != std::string_view::npos; at = b.find('<', at + 1)) {
      std::string_view tag = b.substr(at + 1);
      if (tag.starts_with("dict") || tag.starts_with("array")) {
        if (!tag.substr(tag[0] == 'd' ? 4 : 5).starts_with("/>") && ++depth > kMaxInfoDepth) return false;
      } else if ((tag.starts_with("/dict") || tag.starts_with("/array")) && depth > 0) {
        --depth;
      }
    }
    return true;
  }
  if (b.size() < 8 + 32) return false;
  const uint64_t trailer = b.size() - 32;
  const unsigned offSize = uint8_t(b[trailer + 6]), refSize = uint8_t(b[trailer + 7]);
  const uint64_t count = bigEndian(b, trailer + 8, 8), top = bigEndian(b, trailer + 16, 8),
                 table = bigEndian(b, trailer + 24, 8);
  auto width = [](unsigned w) { return w == 1 || w == 2 || w == 4 || w == 8; };
  if (!width(offSize) || !width(refSize) || table < 8 || table > trailer || top >= count ||
      count > (trailer - table) / offSize)
    return false;
  auto object = [&](uint64_t index, Marker& m) {
    const uint64_t o = bigEndian(b, table + index * offSize, offSize);
    return o >= 8 && o < table && readMarker(b, o, table, m);
  };
  const uint64_t copyLimit = 4 * uint64_t(b.size()) + (16u << 20);
  uint64_t refsRead = 0, copied = 0;
  std::vector<bool> reached(count, false);
  reached[top] = true;
  std::vector<uint64_t> work{top << 8};  // object index << 8 | container depth
  while (!work.empty()) {
    const uint64_t index = work.back() >> 8;
    const unsigned depth = work.back() & 0xFF;
    work.pop_back();
    Marker m;
    if (!object(index, m)) return false;
    if (!isContainer(m.kind)) continue;  // a top that is no dictionary is refused later
    if (depth >= kMaxInfoDepth) return false;
    const uint64_t per = m.kind == 0xD ? 2 : 1;  // a dictionary lists keys, then values
    if (m.count > (table - m.contents) / refSize / per) return false;
    const uint64_t n = m.count * per;
    refsRead += n;
    if (refsRead > b.size()) return false;  // objects overlap: no writer makes that
    for (uint64_t k = 0; k < n; ++k) {
      const uint64_t r = bigEndian(b, m.contents + k * refSize, refSize);
      Marker child;
      if (r >= count || !object(r, child)) return false;
      if (isContainer(child.kind)) {
        if (reached[r]) return false;
        reached[r] = true;
        work.push_back(r << 8 | (depth + 1));
      } else if (isRun(child.kind)) {
        const uint64_t unit = child.kind == 0x6 ? 2 : 1;  // UTF-16 strings count characters
        if (child.count > (table - child.contents) / unit) return false;
        copied += child.count * unit;
        if (copied > copyLimit) return false;
      }
    }
  }
  return true;
}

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
  if (data.empty() || !shallowTree(data)) return none;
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
