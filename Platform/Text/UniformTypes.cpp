#include "Platform/Text/UniformTypes.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "Platform/Files/Places.h"
#include "Platform/Text/MimeGlobs.h"

namespace UniformTypes {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

Database::Database(const std::vector<std::string>& dataFolders) {
  // The user's own data folder is one of them: the read is bounded.
  const MimeGlobs::Globs globs = MimeGlobs::read(dataFolders);
  size_t order = 0;
  for (const MimeGlobs::Glob& g : globs.list) {
    Glob glob{g.weight, order++, std::string(globs.type(g))};
    if (g.caseSensitive)
      add(sensitive_, std::string(globs.extension(g)), std::move(glob));
    else
      add(folded_, lower(globs.extension(g)), std::move(glob));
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
