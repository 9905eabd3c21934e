#include "Platform/Files/VolumeId.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Platform/Files/Volumes.h"
#include "Platform/Text/Uuid.h"

namespace VolumeId {
namespace {

struct Mount {
  std::string source;
  std::string type;
};

// The mount whose device number is `dev`, from the mount table.
Mount mountOf(dev_t dev, const std::string& sysRoot) {
  const std::string want = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  Mount found;
  for (Volumes::Mount& m : Volumes::mounts(sysRoot + "/proc/self/mountinfo"))
    if (m.device == want) found = {std::move(m.source), std::move(m.type)};  // the last mount of a device is on top
  return found;
}

bool standardForm(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit((unsigned char)s[i])) return false;
  }
  return true;
}

uint64_t fnv1a(const std::string& s, uint64_t h) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Any text as an upper-case UUID: itself when already of that form, else a
// name-based one of our own (version nibble 8).
std::string asUuid(const std::string& text) {
  if (standardForm(text)) {
    std::string up = text;
    for (char& c : up) c = char(std::toupper((unsigned char)c));
    return up;
  }
  Uuid u;
  uint64_t a = fnv1a(text, 0xcbf29ce484222325ull);
  uint64_t b = fnv1a(text, a ^ 0x9e3779b97f4a7c15ull);
  for (int i = 0; i < 8; ++i) {
    u.bytes[size_t(i)] = uint8_t(a >> (8 * i));
    u.bytes[size_t(8 + i)] = uint8_t(b >> (8 * i));
  }
  u.bytes[6] = uint8_t((u.bytes[6] & 0x0f) | 0x80);
  u.bytes[8] = uint8_t((u.bytes[8] & 0x3f) | 0x80);
  return u.string();
}

std::optional<std::string> fromLinks(dev_t dev, const std::string& sysRoot) {
  std::string dir = sysRoot + "/dev/disk/by-uuid";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> out;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    std::string link = dir + "/" + e->d_name;
    if (::stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev) {
      out = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return out;
}

std::optional<std::string> fromProbe(const std::string& source, dev_t dev) {
  if (!source.starts_with("/dev/")) return std::nullopt;
  struct stat st;
  if (::stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != dev) return std::nullopt;
  blkid_probe pr = blkid_new_probe_from_filename(source.c_str());
  if (!pr) return std::nullopt;  // no read access to the device
  std::optional<std::string> out;
  const char* value = nullptr;
  size_t len = 0;
  if (blkid_do_safeprobe(pr) == 0 && blkid_probe_lookup_value(pr, "UUID", &value, &len) == 0 && value)
    out = std::string(value);
  blkid_free_probe(pr);
  return out;
}

}  // namespace

std::optional<std::string> of(const std::string& path, const std::string& sysRoot) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  Mount m = mountOf(st.st_dev, sysRoot);
  if (auto id = fromLinks(st.st_dev, sysRoot)) return asUuid(*id);
  if (sysRoot.empty())
    if (auto id = fromProbe(m.source, st.st_dev)) return asUuid(*id);
  struct statfs fs;
  if (::statfs(path.c_str(), &fs) != 0) return std::nullopt;
  uint32_t v[2];
  static_assert(sizeof v == sizeof fs.f_fsid);
  std::memcpy(v, &fs.f_fsid, sizeof v);
  char fsid[32];
  std::snprintf(fsid, sizeof fsid, "%08x%08x", v[0], v[1]);
  return asUuid(std::string("fsid:") + fsid + "|" + m.type + "|" + m.source);
}

}  // namespace VolumeId
