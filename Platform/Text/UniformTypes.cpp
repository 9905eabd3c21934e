#include "Platform/Text/UniformTypes.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include "Platform/Files/Files.h"
#include "Platform/Files/Places.h"

namespace UniformTypes {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Fields of one "weight:type:glob[:flags]" line; false for anything else.
bool split(const std::string& line, std::string_view& weight, std::string_view& type, std::string_view& glob,
           std::string_view& flags) {
  std::string_view rest(line);
  std::string_view parts[2];
  for (auto& part : parts) {
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    part = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
  }
  weight = parts[0];
  type = parts[1];
  const size_t colon = rest.find(':');
  glob = rest.substr(0, colon);
  flags = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  return true;
}

std::optional<int> number(std::string_view s) {
  if (s.empty() || s.size() > 3) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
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

}  // namespace

Database::Database(const std::vector<std::string>& dataFolders) {
  size_t order = 0;
  for (const std::string& folder : dataFolders) {
    // The user's own data folder is one of them: only a regular file is read.
    std::istringstream in(Files::readRegular(folder + "/mime/globs2", size_t{64} << 20).data);
    std::string line;
    while (std::getline(in, line)) {
      std::string_view weight, type, glob, flags;
      if (line.empty() || line[0] == '#' || !split(line, weight, type, glob, flags)) continue;
      auto w = number(weight);
      // Only plain "*.ext" globs name an extension.
      if (!w || type.empty() || type == "__NOGLOBS__" || glob.size() < 3 || !glob.starts_with("*.") ||
          glob.substr(2).find_first_of("*?[") != std::string_view::npos)
        continue;
      const std::string_view ext = glob.substr(2);
      Glob g{*w, order++, std::string(type)};
      if (hasFlag(flags, "cs"))
        add(sensitive_, std::string(ext), std::move(g));
      else
        add(folded_, lower(ext), std::move(g));
    }
  }
}

void Database::add(std::unordered_map<std::string, Glob>& into, const std::string& key, Glob glob) {
  auto [it, added] = into.try_emplace(key, glob);
  if (!added && glob.weight > it->second.weight) it->second = std::move(glob);
}

std::optional<std::string> Database::type(std::string_view ext) const {
  if (ext.empty()) return std::nullopt;
  const Glob* best = nullptr;
  auto consider = [&best](const std::unordered_map<std::string, Glob>& map, const std::string& key) {
    auto it = map.find(key);
    if (it == map.end()) return;
    const Glob& g = it->second;
    if (!best || g.weight > best->weight || (g.weight == best->weight && g.order < best->order)) best = &g;
  };
  consider(sensitive_, std::string(ext));
  consider(folded_, lower(ext));
  if (!best) return std::nullopt;
  return best->type;
}

std::shared_ptr<const Database> Database::current() {
  static std::mutex lock;
  static std::map<std::string, std::shared_ptr<const Database>> byValue;  // guarded by lock
  const char* env = std::getenv("XDG_DATA_DIRS");
  const std::string key = env ? env : "";
  std::lock_guard g(lock);
  auto& db = byValue[key];
  if (!db) db = std::make_shared<const Database>(Places::current().dataDirs);
  return db;
}

bool conforms(std::string_view type, Supertype super) {
  switch (super) {
    case Supertype::image:
      return type.starts_with("image/");
    case Supertype::movie:
      return type.starts_with("video/");
    case Supertype::audio:
      return type.starts_with("audio/");
  }
  return false;
}

std::optional<std::string> typeOf(std::string_view ext) { return Database::current()->type(ext); }

}  // namespace UniformTypes
