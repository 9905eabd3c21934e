/*
 * Sorts loose files into kind folders in three steps: plan() lists a folder and picks a
 * destination for each file, run() renames the selected ones, and undo() renames them back. The
 * moves run() returns carry the identity of each moved file, and undo() trusts a record only if
 * that identity and the shape of both paths still fit. Encoding and decoding carry the moves
 * through a JSON file between sessions. Kind names serve both as folder names and as the test
 * undo() applies, so changing one affects sorting and old records alike.
 */
#include "VantoroKit/Organizer/Organizer.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "Platform/Files/BulkDir.h"
#include "Platform/Files/FileLock.h"
#include "Platform/Files/Files.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/Places.h"
#include "Platform/Text/UniformTypes.h"
#include "Platform/Text/Utf8.h"
#include "VantoroKit/Core/JsonFields.h"

namespace Organizer {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

constexpr std::array<Kind, 7> kKinds = {Kind::screenshots, Kind::installers, Kind::archives, Kind::images,
                                        Kind::videos,      Kind::audio,      Kind::documents};
// Indexed by the enum's value, so the order must match the declaration of Kind. A changed name
// makes undo() refuse moves recorded under the old one.
constexpr const char* kRaw[] = {"Screenshots", "Installers", "Archives", "Images", "Videos", "Audio", "Documents"};

// The mark the system sets on screen captures, in the user namespace: Linux
// refuses attribute names without a namespace.
constexpr const char* kScreenCaptureAttribute = "user.com.apple.metadata:kMDItemIsScreenCapture";
// Highest number tried for a taken name; after that the file stays where it is.
constexpr int kLastNumber = 1000;

std::string_view fileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Gives no trailing slash: "/d/a.png" becomes "/d". A path without a slash has an empty parent.
std::string_view parentOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// The text after the last dot of a name; empty when there is none or the
// only dot starts the name.
std::string_view extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

// Changes ASCII letters only, whatever the locale; other bytes pass through, so UTF-8 stays
// intact.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::unordered_set<std::string> makeSet(std::initializer_list<const char*> names) {
  return {names.begin(), names.end()};
}

// Names compare by the code points of their canonically composed form (the
// byte order of UTF-8); a name that is not UTF-8 by its bytes.
std::string sortKey(std::string_view name) {
  // Each failure falls back to the raw bytes, so every name gets a key and none is lost from the
  // plan.
  if (!Utf8::valid(name)) return std::string(name);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(name);
  icu::UnicodeString composed =
      nfc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size()))), status);
  if (U_FAILURE(status)) return std::string(name);
  std::string out;
  composed.toUTF8String(out);
  return out;
}

bool isRegularFile(const std::string& path) {
  // False asks about the entry itself, so a link to a file does not count as a file.
  auto e = BulkDir::attributes(path.c_str(), false);
  return e && e->type == BulkDir::kRegular;
}

bool isRealFolder(const std::string& path) {
  auto e = BulkDir::attributes(path.c_str(), false);
  return e && e->type == BulkDir::kDirectory;
}

// A single path component the organizer could have written.
bool plainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Whether `move` goes from directly inside one of `folders` to directly
// inside a kind folder of that same folder: the only moves run() makes.
bool organizerMove(const Move& move, const std::vector<std::string>& folders) {
  // For "/d/a.png" and "/d/Images/a.png" the folder is "/d" and the kind folder "/d/Images", whose
  // parent is "/d" and whose name is a kind, so the move passes if "/d" is listed. Paths compare
  // as text: a listed "/d/" would not match.
  const std::string_view from = move.from, to = move.to;
  const std::string_view folder = parentOf(from), kindFolder = parentOf(to);
  if (!plainName(fileName(from)) || !plainName(fileName(to))) return false;
  if (parentOf(kindFolder) != folder || !kindNamed(fileName(kindFolder))) return false;
  return std::find(folders.begin(), folders.end(), folder) != folders.end();
}

}  // namespace

// ---- kinds ----

const std::array<Kind, 7>& allKinds() { return kKinds; }

std::string rawValue(Kind kind) { return kRaw[static_cast<int>(kind)]; }

std::optional<Kind> kindNamed(std::string_view raw) {
  for (Kind k : kKinds)
    if (raw == kRaw[static_cast<int>(k)]) return k;
  return std::nullopt;
}

const std::unordered_set<std::string>& installerTypes() {
  // Built once on first use; initialisation of a local static is thread-safe, which matters
  // because scans run on worker threads.
  static const std::unordered_set<std::string> set = [] {
    auto s = makeSet({"dmg", "pkg", "mpkg", "iso"});
    for (const char* ext : Places::linuxInstallerExtensions()) s.insert(ext);
    return s;
  }();
  return set;
}

const std::unordered_set<std::string>& archiveTypes() {
  static const auto set = makeSet({"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz"});
  return set;
}

const std::unordered_set<std::string>& documentTypes() {
  static const auto set = makeSet({"pdf", "doc", "docx", "rtf", "txt", "md", "pages", "odt", "xls", "xlsx", "csv",
                                   "numbers", "ods", "ppt", "pptx", "key", "odp", "epub"});
  return set;
}

const std::unordered_set<std::string>& unfinished() {
  static const auto set = makeSet({"download", "crdownload", "part", "partial"});
  return set;
}

std::optional<Kind> kind(const std::string& path, bool screenshot) {
  const std::string_view name = fileName(path);
  const std::string ext = lower(extension(name));
  // The order decides: the capture mark and name prefixes win over the extension, so "Screenshot
  // 1.png" is a screenshot, not an image. The fixed sets come next, and the type database settles
  // only what they do not claim.
  if (screenshot) return Kind::screenshots;
  for (const char* prefix : {"Screenshot ", "Screen Shot ", "Screen Recording "})
    if (name.starts_with(prefix)) return Kind::screenshots;
  if (installerTypes().contains(ext)) return Kind::installers;
  if (archiveTypes().contains(ext)) return Kind::archives;
  if (documentTypes().contains(ext)) return Kind::documents;
  const auto type = UniformTypes::typeOf(ext);
  if (!type) return std::nullopt;
  if (UniformTypes::conforms(*type, UniformTypes::Supertype::image)) return Kind::images;
  if (UniformTypes::conforms(*type, UniformTypes::Supertype::movie)) return Kind::videos;
  if (UniformTypes::conforms(*type, UniformTypes::Supertype::audio)) return Kind::audio;
  return std::nullopt;
}

// ---- planning and moving ----

std::vector<Planned> plan(const std::string& folder, Date now, double minAge, TooNew* tooNew) {
  const int fd = BulkDir::open(folder.c_str());
  if (fd < 0) return {};
  const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
  std::vector<Planned> out;
  auto visit = [&](const BulkDir::Entry& e) {
    if (!e.attributed || e.type != BulkDir::kRegular) return;  // folders, links and the rest
    if (e.name.starts_with('.')) return;
    if (unfinished().contains(lower(extension(e.name)))) return;
    // Without a creation time (some file systems keep none) the file counts as new.
    const double created = e.created > 0 ? e.created : nowSeconds;
    const std::string path = folder + "/" + std::string(e.name);
    // A creation time in the future gives a negative age, so with a minAge of 0 or more such a
    // file is held back as young.
    if (nowSeconds - created < minAge) {
      // Told apart so the page can say why nothing is sorted yet.
      if (tooNew && kind(path, false)) ++(e.created > 0 ? tooNew->young : tooNew->undated);
      return;
    }
    // Only the attribute's size is asked for: any non-empty value counts as the mark, whatever it
    // says.
    const bool screenshot = Files::attributeSize(path, kScreenCaptureAttribute).value_or(0) > 0;
    const auto k = kind(path, screenshot);
    if (!k) return;
    FileItem item;
    item.url = path;
    item.size = e.size;
    item.selected = true;
    out.push_back({std::move(item), *k, folder + "/" + rawValue(*k) + "/" + std::string(e.name)});
  };
  BulkDir::list(fd, BulkDir::kAllAttributes, 0, visit);
  BulkDir::close(fd);

  // Keys are computed once per file rather than in each comparison, since normalising is costly.
  // The index leads back to the entry after sorting.
  std::vector<std::pair<std::string, size_t>> keys;  // (kind raw value + NUL + name key, index)
  keys.reserve(out.size());
  // The NUL ends the kind part, so names are compared only within one kind. Groups follow the
  // alphabet, not the enum: Archives, Audio, Documents, Images, Installers, Screenshots, Videos.
  for (size_t i = 0; i < out.size(); ++i)
    keys.emplace_back(rawValue(out[i].kind) + '\0' + sortKey(fileName(out[i].item.url)), i);
  // Two names can share a key when they differ only in composition; a stable sort then keeps their
  // listing order.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Planned> sorted;
  sorted.reserve(out.size());
  for (const auto& [key, i] : keys) sorted.push_back(std::move(out[i]));
  return sorted;
}

std::vector<Move> run(const std::vector<Planned>& planned) {
  std::vector<Move> moves;
  for (const Planned& p : planned) {
    if (!p.item.selected) continue;
    const std::string dir(parentOf(p.destination));
    // The result is not looked at here: the check below covers a folder that could not be made as
    // well as one that is something else.
    Files::makeFolders(dir);
    // A link planted at the kind folder's name would send the file elsewhere.
    if (!isRealFolder(dir)) continue;
    const std::string_view name = fileName(p.destination);
    const std::string_view ext = extension(name);
    // "report.pdf" splits into "report" (10 - 3 - 1 = 6 bytes) and "pdf", so its second name is
    // "report 2.pdf". Only the last extension counts: "a.tar.gz" becomes "a.tar 2.gz". A name
    // without one gets the number at its end.
    const std::string_view base = ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
    for (int n = 1; n <= kLastNumber; ++n) {
      std::string candidate = n == 1 ? std::string(name) : std::string(base) + " " + std::to_string(n);
      if (n > 1 && !ext.empty()) candidate += "." + std::string(ext);
      const std::string target = dir + "/" + candidate;
      // The name may hold something else by now.
      if (!isRegularFile(p.item.url)) break;
      // The rename itself tests whether the name is free, so no file appearing in between can be
      // overwritten. Only EEXIST leads to the next number; another error would not be cured by a
      // new name and ends the attempt.
      const int error = Files::renameNoReplace(p.item.url, target);
      if (error == EEXIST) continue;
      if (error != 0) break;
      Move move{p.item.url, target, std::nullopt};
      // Read after the rename, from the new path. If this fails the move is still reported, but
      // undo() will skip it for want of an id.
      if (auto id = Files::identity(target)) move.id = FileID{id->device, id->inode, id->birth};
      moves.push_back(std::move(move));
      break;
    }
  }
  return moves;
}

int undo(const std::vector<Move>& moves, const std::vector<std::string>& folders) {
  int count = 0;
  for (const Move& m : moves) {
    // The record comes from a file on disk, so its paths are checked before anything is renamed.
    if (!m.id || !organizerMove(m, folders)) continue;
    auto now = Files::identity(m.to);
    if (!now || !m.id->sameItem(FileID{now->device, now->inode, now->birth})) continue;
    // If the old name is taken again, the rename fails, the file stays in its kind folder and is
    // not counted.
    if (Files::renameNoReplace(m.to, m.from) == 0) ++count;
  }
  return count;
}

// ---- the last-run file ----

std::string lastRunPath() { return Paths::applicationSupport() + "/organize-last.json"; }

std::string encode(const std::vector<Move>& moves) {
  ordered_json list = ordered_json::array();
  for (const Move& m : moves) {
    ordered_json o = ordered_json::object();
    JsonFields::putPath(o, "from", m.from);
    JsonFields::putPath(o, "to", m.to);
    if (m.id) o["id"] = JsonFields::fileID(*m.id);
    list.push_back(std::move(o));
  }
  // A "/" appears only inside strings, so every one of them is escaped.
  const std::string plain = list.dump();
  std::string out;
  out.reserve(plain.size() + plain.size() / 8);
  for (char c : plain) {
    // JSON reads "\/" as "/", so "/d/a" is written "\/d\/a" and decodes to the same path.
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

std::optional<std::vector<Move>> decode(std::string_view text) {
  // With exceptions turned off, bad JSON yields a discarded value instead of a throw.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
  std::vector<Move> out;
  out.reserve(doc.size());
  for (const json& o : doc) {
    if (!o.is_object()) return std::nullopt;
    std::optional<std::string> from, to;
    Move m;
    // One bad element rejects the whole list, so a damaged record is never undone in part. An
    // empty array is valid and gives an empty list, not std::nullopt.
    if (!JsonFields::getPath(o, "from", from) || !from || !JsonFields::getPath(o, "to", to) || !to ||
        !JsonFields::getFileID(o, "id", m.id))
      return std::nullopt;
    m.from = std::move(*from);
    m.to = std::move(*to);
    out.push_back(std::move(m));
  }
  return out;
}

void saveLast(const std::vector<Move>& moves) {
  Paths::makePrivateFolder(Paths::applicationSupport());
  std::string bytes;
  // The JSON library throws on text that is not UTF-8. Encoding finishes before the file is
  // touched, so returning here keeps the previous record.
  try {
    bytes = encode(moves);
  } catch (const std::exception&) {
    return;
  }
  AtomicFile::write(lastRunPath(), bytes);
}

std::vector<Move> readLast() {
  // Callers cannot tell a failed read from an empty record; in both cases there is nothing to
  // undo.
  auto read = Files::readAll(lastRunPath());
  if (read.error != 0) return {};
  return decode(read.data).value_or(std::vector<Move>{});
}

}  // namespace Organizer
