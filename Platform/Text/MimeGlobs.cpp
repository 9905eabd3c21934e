#include "Platform/Text/MimeGlobs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "Platform/Files/Files.h"

namespace MimeGlobs {
namespace {

constexpr size_t kChunk = 65536;

std::optional<uint16_t> weightOf(std::string_view s) {
  if (s.empty() || s.size() > 3) return std::nullopt;
  uint16_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = static_cast<uint16_t>(n * 10 + (c - '0'));
  }
  return n;
}

bool hasFlag(std::string_view flags, std::string_view flag) {
  while (!flags.empty()) {
    const size_t comma = flags.find_first_of(",:");
    if (flags.substr(0, comma) == flag) return true;
    if (comma == std::string_view::npos) break;
    flags.remove_prefix(comma + 1);
  }
  return false;
}

// Adds the glob of one "weight:type:glob[:flags]" line, if it names one
// extension; false when a cap ends the read.
bool addLine(std::string_view line, Globs& out, const Limits& limits) {
  if (line.empty() || line.front() == '#') return true;
  const size_t a = line.find(':');
  const size_t b = a == std::string_view::npos ? a : line.find(':', a + 1);
  if (b == std::string_view::npos) return true;
  const auto weight = weightOf(line.substr(0, a));
  const std::string_view type = line.substr(a + 1, b - a - 1);
  std::string_view glob = line.substr(b + 1), flags;
  if (const size_t c = glob.find(':'); c != std::string_view::npos) {
    flags = glob.substr(c + 1);
    glob = glob.substr(0, c);
  }
  // A MIME type is "major/minor"; "__NOGLOBS__" is none.
  const size_t slash = type.find('/');
  if (!weight || slash == 0 || slash == std::string_view::npos || slash + 1 == type.size()) return true;
  if (glob.size() < 3 || !glob.starts_with("*.")) return true;
  const std::string_view ext = glob.substr(2);
  if (ext.find_first_of("*?[]") != std::string_view::npos) return true;
  if (out.list.size() >= limits.globs || out.text.size() + ext.size() + type.size() > limits.keptBytes) {
    out.capped = true;
    return false;
  }
  out.list.push_back({static_cast<uint32_t>(out.text.size()), static_cast<uint16_t>(ext.size()),
                      static_cast<uint16_t>(type.size()), *weight, hasFlag(flags, "cs")});
  out.text += ext;
  out.text += type;
  return true;
}

// The lines of one open file, read a chunk at a time into `buffer`; false
// when a cap ends the read. `allRead` counts the bytes of all files. A line
// longer than the cap is passed over, and so is the part line where a
// byte cap cuts the file.
bool readFile(int fd, std::string& buffer, size_t& allRead, Globs& out, const Limits& limits) {
  size_t held = 0, total = 0;
  bool skipping = false;  // within a line too long to keep
  for (;;) {
    if (allRead >= limits.totalBytes) {
      out.capped = true;
      return false;
    }
    if (total >= limits.fileBytes) return true;
    const size_t most = std::min({buffer.size() - held, limits.fileBytes - total, limits.totalBytes - allRead});
    const ssize_t n = ::read(fd, buffer.data() + held, most);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return true;
    if (n == 0) return skipping || held == 0 || addLine(std::string_view(buffer.data(), held), out, limits);
    total += static_cast<size_t>(n);
    allRead += static_cast<size_t>(n);
    held += static_cast<size_t>(n);
    size_t start = 0;
    for (const char* nl; (nl = static_cast<const char*>(std::memchr(buffer.data() + start, '\n', held - start)));) {
      const size_t end = static_cast<size_t>(nl - buffer.data());
      if (!skipping && end - start <= limits.lineBytes &&
          !addLine(std::string_view(buffer.data() + start, end - start), out, limits))
        return false;
      skipping = false;
      start = end + 1;
    }
    if (skipping || held - start > limits.lineBytes) {
      skipping = true;
      held = 0;
    } else {
      std::memmove(buffer.data(), buffer.data() + start, held - start);
      held -= start;
    }
  }
}

}  // namespace

Globs read(const std::vector<std::string>& folders, const Limits& given) {
  Limits limits = given;
  limits.lineBytes = std::min<size_t>(limits.lineBytes, UINT16_MAX);
  limits.keptBytes = std::min<size_t>(limits.keptBytes, UINT32_MAX);
  Globs out;
  std::set<std::pair<dev_t, ino_t>> seen;
  std::string buffer(std::max(kChunk, limits.lineBytes + 1), '\0');
  size_t named = 0, allRead = 0;
  for (const std::string& folder : folders) {
    if (named++ >= limits.folders) {
      out.capped = true;
      break;
    }
    struct stat st {};
    const int fd = Files::openRegular(folder + "/mime/globs2", st, Files::Links::follow);
    if (fd < 0) continue;
    // A folder named again, by any path, is the same file.
    const bool more = !seen.emplace(st.st_dev, st.st_ino).second || readFile(fd, buffer, allRead, out, limits);
    ::close(fd);
    if (!more) break;
  }
  out.text.shrink_to_fit();
  out.list.shrink_to_fit();
  return out;
}

}  // namespace MimeGlobs
