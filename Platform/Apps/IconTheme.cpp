/*
 * Resolves an icon name to a file by probing folders in a fixed order and returning the first
 * stage's hit. An absolute name is settled at once; otherwise lookup() builds the base folders,
 * and inTheme() scans each of them two levels deep, with distance() ranking the size folders and
 * withExtension() testing for the file. An empty string from inTheme() or withExtension() means
 * "not found" and lets lookup() fall through to the next stage.
 */
#include "Platform/Apps/IconTheme.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <vector>

namespace IconTheme {
namespace {

namespace fs = std::filesystem;

constexpr const char* kExtensions[] = {".png", ".svg", ".xpm"};

std::string join(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The folder names in `folder`, sorted; none when it cannot be listed.
std::vector<std::string> folders(const std::string& folder) {
  // Sorting makes the result independent of the order in which the disk lists entries, which
  // matters because inTheme() keeps the first of equally near matches.
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec)) out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool isFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string withExtension(const std::string& folder, const std::string& name) {
  for (const char* ext : kExtensions)
    if (std::string file = join(folder, name + ext); isFile(file)) return file;
  return {};
}

// How far a size folder ("48x48", "48x48@2", "scalable", "symbolic") is from
// `size`: 0 for a scalable one, INT_MAX for a name that gives no size.
int distance(const std::string& folder, int size) {
  if (folder == "scalable") return 0;
  int n = 0;
  // Only the leading digits are read, so "48x48@2" counts as 48 and lies 16 from a size of 64,
  // while "symbolic" has none and is rejected.
  const auto [end, ec] = std::from_chars(folder.data(), folder.data() + folder.size(), n);
  if (ec != std::errc() || end == folder.data() || n <= 0) return INT_MAX;
  return n > size ? n - size : size - n;
}

std::vector<std::string> bases(const Places::Roots& r) {
  std::vector<std::string> out{join(r.dataHome, "icons"), join(r.home, ".icons")};
  for (const std::string& dir : r.dataDirs) out.push_back(join(dir, "icons"));
  return out;
}

std::string inTheme(const std::string& name, const std::vector<std::string>& bases, int size,
                    const std::string& theme) {
  std::string best;
  int bestDistance = INT_MAX;
  // Folders are "<size>/<context>" (hicolor's) or "<context>/<size>"; a
  // nearer size wins, and at the same size the earlier base folder.
  for (const std::string& base : bases) {
    const std::string root = join(base, theme);
    for (const std::string& first : folders(root)) {
      for (const std::string& second : folders(join(root, first))) {
        const int d = std::min(distance(first, size), distance(second, size));
        // Folders no nearer than the best are dropped before any file is probed. bestDistance
        // moves only when a file is found, so a nearer folder lacking the icon never hides a
        // farther one that has it.
        if (d == INT_MAX || d >= bestDistance) continue;
        if (std::string file = withExtension(join(join(root, first), second), name); !file.empty()) {
          best = std::move(file);
          bestDistance = d;
        }
      }
    }
  }
  return best;
}

}  // namespace

std::string lookup(const std::string& name, const Places::Roots& r, int size, const std::string& theme) {
  if (name.empty()) return {};
  if (name[0] == '/') return isFile(name) ? name : std::string();
  if (name.find('/') != std::string::npos || name == "." || name == "..") return {};
  const std::vector<std::string> dirs = bases(r);
  // Any size found in `theme` beats an exact one in hicolor.
  for (const std::string& t : {theme, std::string("hicolor")}) {
    if (t.empty() || t.find('/') != std::string::npos) continue;
    if (std::string file = inTheme(name, dirs, size, t); !file.empty()) return file;
  }
  for (const std::string& base : dirs)
    if (std::string file = withExtension(base, name); !file.empty()) return file;
  return withExtension(Places::systemPath(r, "/usr/share/pixmaps"), name);
}

}  // namespace IconTheme
