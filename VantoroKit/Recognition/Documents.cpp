#include "VantoroKit/Recognition/Documents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace Documents {
namespace {

constexpr size_t kFileBytes = size_t{4} << 20;
constexpr size_t kLineBytes = 4096;
// The whole database, over all its files: the system's holds about 1,300
// globs in 40 kB of extensions and types. Reaching either cap ends the read.
constexpr size_t kGlobs = 100000;
constexpr size_t kKeptBytes = size_t{4} << 20;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The bytes of a regular file, opened without blocking, at most kFileBytes
// (into `out`); false when it is no regular file or `seen` already holds it
// (a folder named twice, by any path), which it then holds.
bool readBounded(const std::string& path, std::set<std::pair<dev_t, ino_t>>& seen, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  const bool fresh = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && seen.emplace(st.st_dev, st.st_ino).second;
  if (fresh) {
    out.resize(std::min<size_t>(static_cast<size_t>(st.st_size), kFileBytes));
    size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
  }
  ::close(fd);
  return fresh;
}

// Extension (lower case, without the "*.") -> MIME type, both views into
// one text that holds only them; sorted by extension, ties in file order,
// so the first glob of the highest weight wins (globs2 lists them heaviest
// first, and the first folder's before the next one's). One buffer and one
// table: a scan that reads the database once per run pays no allocation per
// glob.
struct Table {
  std::string kept;  // each glob's extension, then its type
  std::vector<std::pair<std::string_view, std::string_view>> globs;
};

// Where a glob's extension and type lie in Table::kept, until it is whole.
struct Kept {
  size_t at;
  uint32_t ext, type;  // lengths
};

// Adds the globs of `text` (one file's) to `kept`; false once a cap is reached.
bool addGlobs(const std::string& text, Table& table, std::vector<Kept>& kept) {
  size_t at = 0;
  while (at < text.size()) {
    if (kept.size() >= kGlobs) return false;
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    const std::string_view line = std::string_view(text).substr(at, std::min(nl - at, kLineBytes));
    at = nl + 1;
    if (line.empty() || line.front() == '#') continue;
    // weight:type:glob[:flags]
    const size_t a = line.find(':');
    const size_t b = a == std::string_view::npos ? a : line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    const std::string_view type = line.substr(a + 1, b - a - 1);
    std::string_view glob = line.substr(b + 1);
    if (const size_t c = glob.find(':'); c != std::string_view::npos) glob = glob.substr(0, c);
    if (!glob.starts_with("*.") || glob.size() < 3 || type.find('/') == std::string_view::npos) continue;
    const std::string_view ext = glob.substr(2);
    if (ext.find_first_of("*?[]") != std::string_view::npos) continue;
    if (table.kept.size() + ext.size() + type.size() > kKeptBytes) return false;
    kept.push_back({table.kept.size(), uint32_t(ext.size()), uint32_t(type.size())});
    std::transform(ext.begin(), ext.end(), std::back_inserter(table.kept),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    table.kept += type;
  }
  return true;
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

struct Database::Globs {
  Table table;
};

namespace {

std::shared_ptr<const Database::Globs> readGlobs(const std::vector<std::string>& folders) {
  auto globs = std::make_shared<Database::Globs>();
  Table& t = globs->table;
  std::set<std::pair<dev_t, ino_t>> seen;
  std::vector<Kept> kept;
  std::string text;
  for (const std::string& f : folders)
    if (readBounded(f + "/mime/globs2", seen, text) && !addGlobs(text, t, kept)) break;
  t.kept.shrink_to_fit();
  t.globs.reserve(kept.size());
  for (const Kept& k : kept)
    t.globs.emplace_back(std::string_view(t.kept).substr(k.at, k.ext),
                         std::string_view(t.kept).substr(k.at + k.ext, k.type));
  std::stable_sort(t.globs.begin(), t.globs.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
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
  const auto& table = globs().table.globs;
  // Longest extension first: "x.tar.gz" is a compressed tar before a gzip file.
  for (size_t dot = n.find('.', 1); dot != std::string::npos; dot = n.find('.', dot + 1)) {
    const std::string_view ext = std::string_view(n).substr(dot + 1);
    auto it = std::lower_bound(table.begin(), table.end(), ext,
                               [](const auto& g, std::string_view e) { return g.first < e; });
    if (it != table.end() && it->first == ext) return std::string(it->second);
  }
  return std::nullopt;
}

bool Database::isDocument(std::string_view name) const {
  if (name.find('.', 1) == std::string_view::npos) return false;  // no extension: no type either way
  if (globs().table.globs.empty()) {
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
