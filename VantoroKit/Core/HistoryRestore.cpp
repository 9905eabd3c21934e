// Putting items back from the Trash: status, restore, free names, reveal.
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "Platform/Files/Files.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/Trash.h"
#include "Platform/Services/Workspace.h"
#include "Platform/Text/Words.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Core/FileIndex.h"
#include "VantoroKit/Core/History.h"

namespace {

// Every case returns by itself, so the line after the switch is reached only by a value outside
// the three named kinds. With no default, a compiler can warn when a new kind is added without its
// text.
const char* message(History::RestoreError::Kind kind) {
  switch (kind) {
    case History::RestoreError::Kind::gone:
      return "It's no longer in the Trash.";
    case History::RestoreError::Kind::notInTrash:
      return "It isn't in a Trash folder.";
    case History::RestoreError::Kind::unverified:
      return "It can't be told apart from other items in the Trash: use Restore in Finder.";
  }
  return "";
}

// A lone "/" survives, since the loop stops at one character: "/a/b//" becomes "/a/b" and "//"
// becomes "/".
std::string trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Expects a trimmed path: "/a/b/" would give "/a/b" instead of "/a". A bare "x" gives "." and "/x"
// gives "/".
std::string parentFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// An absolute path yields "/" as its first part, which is how callers tell it from a relative one.
// Empty parts vanish: "/a//b/" gives "/", "a", "b".
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  if (path.empty()) return out;
  size_t i = 0;
  if (path[0] == '/') {
    out.push_back("/");
    i = 1;
  }
  while (i < path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    if (slash > i) out.push_back(path.substr(i, slash - i));
    i = slash + 1;
  }
  return out;
}

// One leading sign is allowed, so "501" and "-2" pass, while "" and a sign alone do not.
bool isNumber(const std::string& s) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The added slash keeps siblings apart: "/a/bc" is not within "/a/b". Folder "/" already ends in
// one and is used as it is.
bool within(const std::string& path, const std::string& folder) {
  return path == folder || startsWith(path, folder == "/" ? folder : folder + "/");
}

// The items folder of the Trash that an item from `original` belongs in: the
// user's own for the home folder and everything outside /home, another
// account's home trash for /home/<account>/….
// The Trash the helper moved an item into: that of the account whose home
// held it ("/Users/<name>", or a home of the user database wherever it lies),
// else the caller's.
std::string ownersTrash(const std::string& original) {
  std::string mine = Trash::homeTrash() + "/files";
  if (within(original, Paths::home())) return mine;
  auto c = components(original);
  // Four parts mean an item strictly below an account's folder, as in "/Users/ann/x". The folder
  // "/Users/ann" itself has three and goes on to the account lookup.
  if (c.size() >= 4 && c[0] == "/" && c[1] == "Users" && c[2] != "Shared")
    return "/Users/" + c[2] + "/.local/share/Trash/files";
  if (auto account = FS::accountHolding(original)) return account->home + "/.local/share/Trash/files";
  return mine;
}

}  // namespace

// The base class is built before kind_, so the text comes from the parameter.
History::RestoreError::RestoreError(Kind kind) : std::runtime_error(Words::say(message(kind))), kind_(kind) {}

std::optional<FileID> History::fileID(const std::string& path) {
  auto id = Files::identity(path);
  if (!id) return std::nullopt;
  return FileID{id->device, id->inode, id->birth};
}

// lstat does not follow links, so a dangling link still counts as existing. Any lstat failure, a
// denied one included, counts as absent.
bool History::exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The order decides: a finished restore wins over everything, and a missing item is gone even when
// no file ID was recorded. Unverified remains for entries that lack a Trash path or an ID to
// compare.
History::Status History::status(const HistoryEntry& e) {
  if (e.restoredTo) return Status::restored;
  if (!e.trashed) return Status::unverified;
  if (!exists(*e.trashed)) return Status::gone;
  if (!e.fileID) return Status::unverified;
  auto now = fileID(*e.trashed);
  // Another item now lying at the same Trash path also means gone.
  return now && e.fileID->sameItem(*now) ? Status::restorable : Status::gone;
}

std::string History::restore(const HistoryEntry& e) {
  if (!e.trashed) throw RestoreError(RestoreError::Kind::notInTrash);
  if (!e.fileID) throw RestoreError(RestoreError::Kind::unverified);
  // This overload throws on failure, so the entry is marked restored only after the item has
  // really moved.
  std::string to = restore(*e.trashed, e.original, e.fileID);
  markRestored(e.id, to);
  return to;
}

// Without `expect` the identity check is skipped and whatever lies at `from` is moved. The path
// returned can differ from `to` when that name is taken.
std::string History::restore(const std::string& from, const std::string& to, std::optional<FileID> expect) {
  if (!isInTrash(from)) throw RestoreError(RestoreError::Kind::notInTrash);
  if (!exists(from)) throw RestoreError(RestoreError::Kind::gone);
  if (expect) {
    auto now = fileID(from);
    if (!now || !expect->sameItem(*now)) throw RestoreError(RestoreError::Kind::gone);
  }
  struct stat st {};
  bool known = ::lstat(from.c_str(), &st) == 0;
  // A folder's whole name is its base; anything else, or an unreadable kind, keeps its extension.
  bool keepExtension = !(known && S_ISDIR(st.st_mode));

  std::string wanted = trimmed(to);
  // Each try takes the first free name; one taken meanwhile sends us to the next.
  for (int attempt = 0;; ++attempt) {
    std::string dest = freeName(wanted, keepExtension);
    // The original folder may have been deleted since, so it is made again before the move.
    if (int e = Files::makeFolders(parentFolder(dest))) throw std::system_error(e, std::generic_category());
    int e = Files::renameNoReplace(from, dest);
    if (e == 0) {
      // Only after the move: a failed restore must leave the Trash record in place.
      Trash::forgetRecord(from);
      return dest;
    }
    // Only a name taken between the check and the rename is retried; any other error ends the
    // restore at once. Attempts run from 0 to 1000, so the 1001st clash throws.
    if (e != EEXIST || attempt >= 1000) throw std::system_error(e, std::generic_category());
  }
}

std::string History::freeName(const std::string& wantedPath, bool keepExtension) {
  std::string wanted = trimmed(wantedPath);
  if (!exists(wanted)) return wanted;
  std::string folder = parentFolder(wanted);
  std::string name = nameOf(wanted);
  std::string base = name, ext;
  // Only the last dot splits the name: "a.tar.gz" becomes "a.tar (restored).gz", then "a.tar
  // (restored 2).gz". ".profile" and "name." have no extension and take the suffix at the end.
  size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (keepExtension && dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
    base = name.substr(0, dot);
    ext = "." + name.substr(dot + 1);
  }
  for (long n = 1;; ++n) {
    std::string suffix = n == 1 ? " (restored)" : " (restored " + std::to_string(n) + ")";
    std::string candidate = join(folder, base + suffix + ext);
    if (!exists(candidate)) return candidate;
  }
}

bool History::isInTrash(const std::string& rawPath) {
  std::string path = trimmed(rawPath);
  std::string name = nameOf(path);
  if (name.empty() || name == "." || name == ".." || name == "/") return false;
  // Only the parent is resolved. A link lying in the Trash is judged by where it lies, not by what
  // it points to.
  std::string parent = FileIndex::realPath(parentFolder(path));
  auto c = components(parent);
  if (c.empty() || c[0] != "/") return false;
  for (const auto& part : c)
    if (part == "." || part == "..") return false;

  // The user's own home trash.
  if (within(parent, FileIndex::realPath(Trash::homeTrash() + "/files"))) return true;
  // The trash folders may stand at any depth, and more parts may follow, so items inside trashed
  // folders match too. For parent "/mnt/usb/.Trash-1000/files/sub", the match comes at i = 3.
  for (size_t i = 1; i < c.size(); ++i) {
    // Any account's home trash: …/.local/share/Trash/files.
    if (i + 3 < c.size() && c[i] == ".local" && c[i + 1] == "share" && c[i + 2] == "Trash" && c[i + 3] == "files")
      return true;
    // A volume's trash of a user number: .Trash-<uid>/files or .Trash/<uid>/files.
    if (i + 1 < c.size() && startsWith(c[i], ".Trash-") && isNumber(c[i].substr(7)) && c[i + 1] == "files") return true;
    if (i + 2 < c.size() && c[i] == ".Trash" && isNumber(c[i + 1]) && c[i + 2] == "files") return true;
  }
  return false;
}

// Falls back in steps: the recorded path, then an item of the original name in the owner's Trash,
// then that Trash folder. The second step compares names only, so it may point at a different item
// of that name.
History::TrashPlace History::placeInTrash(const HistoryEntry& e) {
  if (e.trashed && exists(*e.trashed)) return {*e.trashed, false};
  std::string trash = ownersTrash(e.original);
  std::string item = join(trash, nameOf(trimmed(e.original)));
  if (exists(item)) return {item, false};
  const bool folder = safeToOpen(trash);
  return {trash, folder};
}

bool History::revealInTrash(const HistoryEntry& e) {
  const TrashPlace place = placeInTrash(e);
  return place.folder ? Workspace::openFolder(place.path) : Workspace::reveal({place.path});
}

// lstat makes a link to a folder fail the test, and packages are refused although they are
// directories.
bool History::safeToOpen(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !Workspace::isFilePackage(path);
}
