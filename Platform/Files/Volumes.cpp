#include "Platform/Files/Volumes.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <set>
#include <utility>

#include "Platform/Files/Files.h"
#include "Platform/Files/FolderList.h"

namespace Volumes {
namespace {

// The fields of a line, split at spaces (the table escapes those in paths).
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

}  // namespace

std::string unescape(std::string_view field) {
  static constexpr std::pair<std::string_view, char> kEscapes[] = {
      {"\\040", ' '}, {"\\011", '\t'}, {"\\012", '\n'}, {"\\134", '\\'}, {"\\\\", '\\'}};
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size();) {
    bool done = false;
    for (const auto& [escape, byte] : kEscapes) {
      if (field.substr(i, escape.size()) == escape) {
        out += byte;
        i += escape.size();
        done = true;
        break;
      }
    }
    if (!done) out += field[i++];
  }
  return out;
}

std::vector<Mount> parseMounts(std::string_view table) {
  std::vector<Mount> out;
  size_t at = 0;
  while (at < table.size()) {
    const size_t end = std::min(table.find('\n', at), table.size());
    // id parent major:minor root point options [optional fields...] - type source superoptions
    const std::vector<std::string_view> f = fields(table.substr(at, end - at));
    at = end + 1;
    const auto dash = std::find(f.begin(), f.end(), "-");
    if (f.size() < 6 || dash - f.begin() < 6 || f.end() - dash < 3) continue;
    out.push_back({std::string(f[2]), unescape(f[3]), unescape(f[4]), unescape(dash[1]), unescape(dash[2])});
  }
  return out;
}

std::vector<Mount> mounts(const std::string& mountinfo) { return parseMounts(Files::readAll(mountinfo).data); }

std::optional<Figures> figures(const std::string& path) {
  struct statvfs v;
  if (::statvfs(path.c_str(), &v) != 0) return std::nullopt;
  Figures f;
  f.total = int64_t(v.f_blocks) * int64_t(v.f_frsize);
  f.available = int64_t(v.f_bavail) * int64_t(v.f_frsize);
  return f;
}

std::vector<std::string> parseFstab(std::string_view text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string line(text.substr(at, end - at));
    at = end + 1;
    std::replace(line.begin(), line.end(), '\t', ' ');
    const std::vector<std::string_view> f = fields(line);
    if (f.size() < 3 || f[0].starts_with('#')) continue;
    std::string point = unescape(f[1]);
    if (point.empty() || point.front() != '/' || f[2] == "swap") continue;
    while (point.size() > 1 && point.back() == '/') point.pop_back();
    out.push_back(std::move(point));
  }
  return out;
}

std::optional<std::string> parseUnitWhere(std::string_view text) {
  bool section = false;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with('[')) {
      section = line == "[Mount]" || line == "[Automount]";
      continue;
    }
    if (!section || !line.starts_with("Where")) continue;
    std::string_view value = line.substr(5);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (!value.starts_with('=')) continue;
    value.remove_prefix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (value.empty() || value.front() != '/') return std::nullopt;
    std::string point(value);
    while (point.size() > 1 && point.back() == '/') point.pop_back();
    return point;
  }
  return std::nullopt;
}

std::vector<std::string> knownPoints(const std::string& root) {
  constexpr size_t kMostBytes = 256 << 10;
  constexpr size_t kMostUnits = 4000;
  const std::string prefix = root == "/" ? std::string() : root;
  std::vector<std::string> out;
  if (auto fstab = Files::readSmallFile(prefix + "/etc/fstab", kMostBytes)) out = parseFstab(*fstab);
  size_t units = 0;
  for (const char* dir :
       {"/etc/systemd/system", "/run/systemd/system", "/usr/lib/systemd/system", "/lib/systemd/system"}) {
    for (const Files::Child& c : Files::children(prefix + dir, true)) {
      if (c.kind != Files::Kind::file || !(c.name.ends_with(".mount") || c.name.ends_with(".automount"))) continue;
      if (++units > kMostUnits) return out;
      const auto text = Files::readSmallFile(c.path, kMostBytes);
      if (!text) continue;
      if (auto where = parseUnitWhere(*text)) out.push_back(std::move(*where));
    }
  }
  return out;
}

std::vector<std::string> mountPoints(const std::string& mountinfo) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (Mount& m : mounts(mountinfo))
    if (seen.insert(m.point).second) out.push_back(std::move(m.point));
  return out;
}

}  // namespace Volumes
