#include "Platform/System/BlockDevices.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Platform/System/KernelStats.h"

namespace BlockDevices {
namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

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

// The device of the last mount of "/" in the mount table: "major:minor" and its source.
bool rootMount(const std::string& root, std::string& majorMinor, std::string& source) {
  std::ifstream in(KernelStats::under(root, "/proc/self/mountinfo"));
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string id, parent, dev, mroot, point;
    if (!(f >> id >> parent >> dev >> mroot >> point) || point != "/") continue;
    size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string fstype, src;
    tail >> fstype >> src;
    majorMinor = dev;
    source = src;
    found = true;  // later mounts of "/" hide earlier ones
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

// The sysfs folder of the device mounted at "/": by number, or by the
// source's name where the number is an anonymous one (btrfs subvolumes
// report major 0).
std::optional<std::string> rootEntry(const std::string& root) {
  std::string majorMinor, source;
  if (!rootMount(root, majorMinor, source)) return std::nullopt;
  std::string classBlock = KernelStats::under(root, "/sys/class/block/");
  if (majorMinor.rfind("0:", 0) != 0) {
    std::string byNumber = KernelStats::under(root, "/sys/dev/block/" + majorMinor);
    if (exists(byNumber)) return byNumber;
  }
  if (source.rfind("/dev/", 0) == 0) {
    // A mapped device is mounted by its alias (/dev/mapper/luks-...), a link to its kernel name (dm-0).
    std::string name = baseName(source);
    char resolved[PATH_MAX];
    if (realpath(KernelStats::under(root, source).c_str(), resolved)) name = baseName(resolved);
    std::string byName = classBlock + name;
    if (exists(byName)) return byName;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Disk> startupDisk(const std::string& root) {
  auto found = rootEntry(root);
  if (!found) return std::nullopt;
  std::string entry = *found;
  std::string classBlock = KernelStats::under(root, "/sys/class/block/");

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
    if (exists(path + "/partition")) path = parentDir(path);
    Disk d;
    d.name = baseName(path);
    d.node = "/dev/" + d.name;
    d.model = KernelStats::readLine(path + "/device/model").value_or("");
    if (auto sectors = KernelStats::readLine(path + "/size")) d.size = std::atoll(sectors->c_str()) * 512;
    d.solidState = KernelStats::readLine(path + "/queue/rotational").value_or("1") == "0";
    d.nvme = d.name.rfind("nvme", 0) == 0;
    return d;
  }
  return std::nullopt;
}

std::optional<bool> rootEncrypted(const std::string& root) {
  auto found = rootEntry(root);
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
