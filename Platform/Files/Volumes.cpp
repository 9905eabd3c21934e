#include "Platform/Files/Volumes.h"

#include <sys/statvfs.h>

#include <fstream>
#include <set>
#include <sstream>

namespace Volumes {
namespace {

// The mount table escapes space, tab, newline and backslash as \ooo.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
        s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::optional<Figures> figures(const std::string& path) {
  struct statvfs v;
  if (::statvfs(path.c_str(), &v) != 0) return std::nullopt;
  Figures f;
  f.total = int64_t(v.f_blocks) * int64_t(v.f_frsize);
  f.available = int64_t(v.f_bavail) * int64_t(v.f_frsize);
  return f;
}

std::vector<std::string> mountPoints(const std::string& mountinfo) {
  std::ifstream in(mountinfo);
  std::vector<std::string> out;
  std::set<std::string> seen;
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mountpoint options ...
    std::istringstream fields(line);
    std::string id, parent, dev, root, point;
    if (!(fields >> id >> parent >> dev >> root >> point)) continue;
    point = unescape(point);
    if (seen.insert(point).second) out.push_back(point);
  }
  return out;
}

}  // namespace Volumes
