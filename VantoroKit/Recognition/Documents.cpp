#include "VantoroKit/Recognition/Documents.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Text/MimeGlobs.h"

namespace Documents {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Whether `a` sorts before `b`, case aside.
bool lessFolded(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

// The folders the database is read from, in order of precedence.
std::vector<std::string> folders() {
  std::vector<std::string> out;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && *dataHome == '/') {
    out.emplace_back(dataHome);
  } else if (home && *home == '/') {
    out.push_back(std::string(home) + "/.local/share");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    const size_t colon = list.find(':');
    const std::string_view one = list.substr(0, colon);
    if (one.starts_with('/')) out.emplace_back(one);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  return out;
}

// Without a database: endings of common documents.
// clang-format off
constexpr std::array kFallbackDocuments{
    "txt", "md", "org", "tex", "csv", "rtf", "pdf", "odt", "ods", "odp", "odg", "doc", "docx", "xls", "xlsx",
    "ppt", "pptx", "png", "jpg", "jpeg", "gif", "webp", "svg", "heic", "tif", "tiff", "mp3", "flac", "ogg", "wav",
    "m4a", "mp4", "mkv", "webm", "mov", "avi", "zip", "7z", "rar", "tar", "gz", "xz", "lyx", "gnumeric", "kra",
    "xcf", "psd", "ora", "blend", "drawio", "epub",
};
// clang-format on

// Types of a program's own making, never a person's document.
constexpr std::array kNotDocuments{
    "application/octet-stream",
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-object",
    "application/x-core",
    "application/x-trash",
    "application/x-partial-download",
    "application/x-sqlite2",
    "application/x-sqlite3",
    "application/vnd.sqlite3",
    "application/x-desktop",
    "application/x-python-bytecode",
    "application/x-java",
    "application/x-pak",
    "application/x-gettext-translation",
};

// Types of work an app may keep in a cache: office files and apps' projects.
constexpr std::array kWorkPrefixes{
    "application/vnd.oasis.opendocument.",
    "application/vnd.openxmlformats-officedocument.",
    "application/vnd.ms-excel",
    "application/vnd.ms-powerpoint",
    "application/vnd.ms-word",
    "application/msword",
    "application/vnd.ms-visio",
    "application/vnd.sun.xml.",
    "application/vnd.stardivision.",
    "application/vnd.apple.keynote",
    "application/vnd.apple.numbers",
    "application/vnd.apple.pages",
    "application/vnd.wordperfect",
    "application/vnd.lotus",
    "application/vnd.corel-draw",
    "application/vnd.visio",
    "application/rtf",
    "application/pdf",
    "application/illustrator",
    "image/x-xcf",
    "image/vnd.adobe.photoshop",
    "image/openraster",
    "image/svg+xml",
    "image/x-krita",
    "text/x-tex",
};
// Words that mark an app's project in a type's name: "application/x-krita",
// "application/x-godot-project", "application/x-dia-diagram".
constexpr std::array kWorkWords{"project",   "diagram", "krita",    "blender",  "lyx",        "gnumeric",
                                "gnucash",   "abiword", "kword",    "kspread",  "kpresenter", "karbon",
                                "kivio",     "scribus", "inkscape", "kdenlive", "ardour",     "audacity",
                                "musescore", "kicad",   "xopp",     "sla",      "ipynb"};

}  // namespace

// The database's globs (the reader's bounds hold), and each one's index by
// its extension, case aside, ties in the order read: the first glob of a name
// wins, the first folder's before the next one's and, as globs2 lists them
// heaviest first, the heaviest of a file.
struct Database::Globs {
  MimeGlobs::Globs read;
  std::vector<uint32_t> byExtension;
};

namespace {

std::shared_ptr<const Database::Globs> readGlobs(const std::vector<std::string>& folders) {
  auto globs = std::make_shared<Database::Globs>();
  globs->read = MimeGlobs::read(folders);
  const MimeGlobs::Globs& read = globs->read;
  globs->byExtension.resize(read.list.size());
  for (size_t i = 0; i < read.list.size(); ++i) globs->byExtension[i] = static_cast<uint32_t>(i);
  std::stable_sort(globs->byExtension.begin(), globs->byExtension.end(), [&](uint32_t x, uint32_t y) {
    return lessFolded(read.extension(read.list[x]), read.extension(read.list[y]));
  });
  return globs;
}

// The database of `where`, read once.
std::shared_ptr<const Database::Globs> databaseOf(const std::vector<std::string>& where) {
  static std::mutex mutex;
  static std::map<std::vector<std::string>, std::shared_ptr<const Database::Globs>> read;  // a few sets at most
  std::lock_guard lock(mutex);
  auto& slot = read[where];
  if (!slot) slot = readGlobs(where);
  return slot;
}

}  // namespace

struct Database::Pending {
  std::vector<std::string> folders;  // of the environment when current() was asked
  std::once_flag once;
  std::shared_ptr<const Globs> globs;
};

Database Database::current() {
  auto pending = std::make_shared<Pending>();
  pending->folders = folders();
  return Database(std::move(pending));
}

Database Database::read(const std::vector<std::string>& folders) {
  auto pending = std::make_shared<Pending>();
  pending->globs = readGlobs(folders);
  return Database(std::move(pending));
}

const Database::Globs& Database::globs() const {
  std::call_once(pending_->once, [&] {
    if (!pending_->globs) pending_->globs = databaseOf(pending_->folders);
  });
  return *pending_->globs;
}

std::optional<std::string> Database::typeOf(std::string_view name) const {
  if (name.find('.', 1) == std::string_view::npos) return std::nullopt;
  const std::string n = lower(name);
  const Globs& g = globs();
  const auto extensionOf = [&](uint32_t i) { return g.read.extension(g.read.list[i]); };
  // Longest extension first: "x.tar.gz" is a compressed tar before a gzip file.
  for (size_t dot = n.find('.', 1); dot != std::string::npos; dot = n.find('.', dot + 1)) {
    const std::string_view ext = std::string_view(n).substr(dot + 1);
    auto it = std::lower_bound(g.byExtension.begin(), g.byExtension.end(), ext,
                               [&](uint32_t i, std::string_view e) { return lessFolded(extensionOf(i), e); });
    if (it != g.byExtension.end() && !lessFolded(ext, extensionOf(*it)))
      return std::string(g.read.type(g.read.list[*it]));
  }
  return std::nullopt;
}

bool Database::isDocument(std::string_view name) const {
  if (name.find('.', 1) == std::string_view::npos) return false;  // no extension: no type either way
  if (globs().byExtension.empty()) {
    const std::string n = lower(name);
    const size_t dot = n.rfind('.');
    return dot != std::string::npos && dot > 0 &&
           std::find(kFallbackDocuments.begin(), kFallbackDocuments.end(), std::string_view(n).substr(dot + 1)) !=
               kFallbackDocuments.end();
  }
  const auto type = typeOf(name);
  if (!type) return false;
  if (std::find(kNotDocuments.begin(), kNotDocuments.end(), *type) != kNotDocuments.end()) return false;
  if (type->find("log") != std::string::npos || type->starts_with("font/") || type->starts_with("application/x-font"))
    return false;
  return true;
}

bool Database::isWorkInCache(std::string_view name) const {
  const auto type = typeOf(name);
  if (!type) return false;
  if (std::any_of(kWorkPrefixes.begin(), kWorkPrefixes.end(), [&](std::string_view p) { return type->starts_with(p); }))
    return true;
  return type->starts_with("application/") &&
         std::any_of(kWorkWords.begin(), kWorkWords.end(),
                     [&](std::string_view w) { return type->find(w) != std::string::npos; });
}

}  // namespace Documents
