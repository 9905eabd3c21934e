#include "Platform/System/BlockDevices.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "Platform/Files/Files.h"
#include "Platform/Files/Volumes.h"
#include "Platform/System/KernelStats.h"
#include "Platform/Text/Text.h"

namespace BlockDevices {
namespace {

std::string firstEntry(const std::string& dir) {
  std::string out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      if (out.empty() || out > e->d_name) out = e->d_name;
    }
    closedir(d);
  }
  return out;
}

// Whether the mount point `point` holds `path` (both absolute, lexically).
bool holds(const std::string& point, const std::string& path) {
  if (point == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, point.size(), point) == 0 && (path.size() == point.size() || path[point.size()] == '/');
}

// The device of the mount that holds `path` in the mount table (the longest
// mount point above it; of mounts at one point, the last): "major:minor" and its source.
bool mountOf(const std::string& root, const std::string& path, std::string& majorMinor, std::string& source) {
  size_t best = 0;
  bool found = false;
  for (const Volumes::Mount& m : Volumes::mounts(KernelStats::under(root, "/proc/self/mountinfo"))) {
    if (!holds(m.point, path) || (found && m.point.size() < best)) continue;
    majorMinor = m.device;
    source = m.source;
    best = m.point.size();
    found = true;  // later mounts of a point hide earlier ones
  }
  return found;
}

// The block device name whose sysfs entry is `sysPath` (a resolved path under /sys).
std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentDir(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(0, slash);
}

// The sysfs folder of the device mounted where `path` lies: by number, or
// by the source's name where the number is an anonymous one (btrfs
// subvolumes report major 0).
std::optional<std::string> mountEntry(const std::string& root, const std::string& path) {
  std::string majorMinor, source;
  if (!mountOf(root, path, majorMinor, source)) return std::nullopt;
  std::string classBlock = KernelStats::under(root, "/sys/class/block/");
  if (majorMinor.rfind("0:", 0) != 0) {
    std::string byNumber = KernelStats::under(root, "/sys/dev/block/" + majorMinor);
    if (Files::exists(byNumber)) return byNumber;
  }
  if (source.rfind("/dev/", 0) == 0) {
    // A mapped device is mounted by its alias (/dev/mapper/luks-...), a link to its kernel name (dm-0).
    std::string name = baseName(source);
    char resolved[PATH_MAX];
    if (realpath(KernelStats::under(root, source).c_str(), resolved)) name = baseName(resolved);
    std::string byName = classBlock + name;
    if (Files::exists(byName)) return byName;
  }
  return std::nullopt;
}

// "\x20" and the like, as the device manager escapes a label.
std::string unescapedLabel(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The label of the block device whose sysfs folder is `entry`.
std::string labelOf(const std::string& root, const std::string& entry) {
  auto number = KernelStats::readLine(entry + "/dev");
  return number ? fsLabel(*number, root) : std::string();
}

}  // namespace

std::string fsLabel(const std::string& majorMinor, const std::string& root) {
  // Split by hand: a stream would set up the locale, most of a small
  // program's code, for a few lines.
  const std::string record =
      Files::readSmallFile(KernelStats::under(root, "/run/udev/data/b" + majorMinor), 64 << 10).value_or("");
  std::string encoded, plain;
  for (std::string_view line : Text::pieces(record, '\n')) {
    if (line.starts_with("E:ID_FS_LABEL_ENC=")) encoded = unescapedLabel(std::string(line.substr(18)));
    if (line.starts_with("E:ID_FS_LABEL=")) plain = line.substr(14);
  }
  std::string label = encoded.empty() ? plain : encoded;
  while (!label.empty() && std::isspace(static_cast<unsigned char>(label.back()))) label.pop_back();
  return label;
}

std::optional<Disk> startupDisk(const std::string& root) { return diskOf("/", root); }

std::optional<Disk> diskOf(const std::string& where, const std::string& root) {
  auto found = mountEntry(root, where);
  if (!found) return std::nullopt;
  std::string entry = *found;
  std::string classBlock = KernelStats::under(root, "/sys/class/block/");
  const int64_t volumeSize = std::atoll(KernelStats::readLine(entry + "/size").value_or("0").c_str()) * 512;
  const std::string volumeLabel = labelOf(root, entry);

  // Follow mapped devices down to what lies below them, and partitions up to their disk.
  for (int depth = 0; depth < 8; ++depth) {
    char resolved[PATH_MAX];
    if (!realpath(entry.c_str(), resolved)) return std::nullopt;
    std::string path = resolved;
    std::string below = firstEntry(path + "/slaves");
    if (!below.empty()) {
      entry = classBlock + below;
      continue;
    }
    if (Files::exists(path + "/partition")) path = parentDir(path);
    Disk d;
    d.name = baseName(path);
    d.node = "/dev/" + d.name;
    d.model = KernelStats::readLine(path + "/device/model").value_or("");
    if (auto sectors = KernelStats::readLine(path + "/size")) d.size = std::atoll(sectors->c_str()) * 512;
    d.solidState = KernelStats::readLine(path + "/queue/rotational").value_or("1") == "0";
    d.nvme = d.name.rfind("nvme", 0) == 0;
    d.volumeSize = volumeSize > 0 ? volumeSize : d.size;
    d.volumeLabel = volumeLabel;
    return d;
  }
  return std::nullopt;
}

std::optional<bool> rootEncrypted(const std::string& root) { return encrypted("/", root); }

std::optional<bool> encrypted(const std::string& path, const std::string& root) {
  auto found = mountEntry(root, path);
  if (!found) return std::nullopt;
  std::string entry = *found;
  std::string classBlock = KernelStats::under(root, "/sys/class/block/");
  for (int depth = 0; depth < 8; ++depth) {
    if (KernelStats::readLine(entry + "/dm/uuid").value_or("").rfind("CRYPT-", 0) == 0) return true;
    std::string below = firstEntry(entry + "/slaves");
    if (below.empty()) return false;
    entry = classBlock + below;
  }
  return false;
}

}  // namespace BlockDevices
