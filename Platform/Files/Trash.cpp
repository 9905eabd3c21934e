#include "Platform/Files/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "Platform/Files/Fd.h"
#include "Platform/Files/Files.h"
#include "Platform/Files/Paths.h"
#include "Platform/Network/Url.h"
#include "Platform/Text/Calendar.h"

namespace Trash {
namespace {

// One trash folder opened for a move.
struct Can {
  std::string path;    // the trash folder itself
  std::string topdir;  // set when records hold paths relative to this volume's top
  Fd files;
  Fd info;
};

std::string dataHome() {
  const char* v = std::getenv("XDG_DATA_HOME");
  if (v && *v == '/') return v;
  return Paths::home() + "/.local/share";
}

std::string join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// A folder laid out as a trash: the user's home trash, any account's
// ".local/share/Trash", or a volume's ".Trash-<uid>" or ".Trash/<uid>".
bool isTrashFolder(const std::string& trash) {
  auto digits = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
  };
  if (trash == homeTrash()) return true;
  size_t slash = trash.rfind('/');
  if (slash == std::string::npos) return false;
  std::string base = trash.substr(slash + 1);
  std::string parent = trash.substr(0, slash);
  std::string parentBase = parent.substr(parent.rfind('/') + 1);
  if (base.rfind(".Trash-", 0) == 0 && digits(base.substr(7))) return true;
  if (parentBase == ".Trash" && digits(base)) return true;
  const std::string kHomeTrash = "/.local/share/Trash";
  return trash.size() >= kHomeTrash.size() &&
         trash.compare(trash.size() - kHomeTrash.size(), kHomeTrash.size(), kHomeTrash) == 0;
}

// Opens the folder `name` in `dir` without following a link; makes it (0700) when missing.
int openFolderAt(int dir, const std::string& name, bool create) {
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    if (::mkdirat(dir, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  return fd;
}

bool ownedByMe(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_uid == ::getuid();
}

// Opens "files" and "info" of a trash folder; the items must be on device `dev`.
bool openParts(Can& can, int root, dev_t dev) {
  can.files = Fd(openFolderAt(root, "files", true));
  can.info = Fd(openFolderAt(root, "info", true));
  struct stat st {};
  return can.files && can.info && ::fstat(can.files.get(), &st) == 0 && st.st_dev == dev;
}

std::optional<Can> openHomeTrash(dev_t dev) {
  std::string data = dataHome();
  // The data folder is the user's own: links on its way are followed.
  if (Files::makeFolders(data, 0700) != 0) return std::nullopt;
  Fd d(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) return std::nullopt;
  Fd root(openFolderAt(d.get(), "Trash", true));
  if (!root) return std::nullopt;
  Can can{data + "/Trash", {}, Fd(), Fd()};
  if (!openParts(can, root.get(), dev)) return std::nullopt;
  return can;
}

// The top of the mount that holds `folder` (a real path on device `dev`).
std::string topdirOf(std::string p, dev_t dev) {
  while (p != "/") {
    size_t slash = p.rfind('/');
    std::string up = slash == 0 ? "/" : p.substr(0, slash);
    struct stat st {};
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) return p;
    p = up;
  }
  return p;
}

std::optional<Can> openVolumeTrash(const std::string& topdir, dev_t dev) {
  Fd top(::open(topdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top) return std::nullopt;
  std::string uid = std::to_string(::getuid());

  // An administrator's shared ".Trash" is used only when it is a real folder
  // (not a link) with the sticky bit; then the user's part is ".Trash/$uid".
  Fd shared(openFolderAt(top.get(), ".Trash", false));
  struct stat st {};
  if (shared && ::fstat(shared.get(), &st) == 0 && (st.st_mode & S_ISVTX)) {
    Fd mine(openFolderAt(shared.get(), uid, true));
    if (mine && ownedByMe(mine.get())) {
      Can can{join(topdir, ".Trash/" + uid), {}, Fd(), Fd()};
      if (openParts(can, mine.get(), dev)) return can;
    }
  }

  // Otherwise the user's own "$topdir/.Trash-$uid", made when missing.
  Fd mine(openFolderAt(top.get(), ".Trash-" + uid, true));
  if (!mine || !ownedByMe(mine.get())) return std::nullopt;
  Can can{join(topdir, ".Trash-" + uid), topdir, Fd(), Fd()};
  if (!openParts(can, mine.get(), dev)) return std::nullopt;
  return can;
}

// The name tried at attempt n: "name", then "name 2", "name 3" and so on,
// shortened so that "<name>.trashinfo" still fits in one file name.
std::string candidate(const std::string& name, int n) {
  std::string suffix = n == 1 ? std::string() : " " + std::to_string(n);
  const size_t room = NAME_MAX - std::string(".trashinfo").size();
  std::string base = name;
  if (base.size() + suffix.size() > room) {
    size_t cut = room - suffix.size();
    // Cut before a UTF-8 continuation byte so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  return base + suffix;
}

std::string deletionDate() {
  time_t now = ::time(nullptr);
  struct tm tm {};
  ::localtime_r(&now, &tm);
  char buf[32];
  size_t n = ::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return std::string(buf, n);
}

bool writeAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n > 0)
      off += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR)
      return false;
  }
  return true;
}

std::string realFolder(const std::string& folder) {
  char* r = ::realpath(folder.c_str(), nullptr);
  if (!r) return folder;
  std::string s = r;
  std::free(r);
  return s;
}

}  // namespace

std::string homeTrash() { return dataHome() + "/Trash"; }

Moved moveToTrash(const std::string& path) {
  if (path.empty() || path[0] != '/') return {{}, EINVAL};
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  std::string folder = slash == 0 ? "/" : p.substr(0, slash);
  std::string name = p.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {{}, EINVAL};

  Fd parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return {{}, errno};
  struct stat item {
  }, above{};
  if (::fstatat(parent.get(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) return {{}, errno};
  // A mounted volume's root cannot be moved anywhere.
  if (::fstat(parent.get(), &above) != 0) return {{}, errno};
  if (above.st_dev != item.st_dev) return {{}, EBUSY};

  std::string real = realFolder(folder);
  std::optional<Can> can = openHomeTrash(item.st_dev);
  if (!can) can = openVolumeTrash(topdirOf(real, item.st_dev), item.st_dev);
  if (!can) return {{}, EXDEV};

  std::string original = join(real, name);
  std::string recorded = original;
  if (!can->topdir.empty()) {
    recorded = can->topdir == "/" ? original.substr(1) : original.substr(can->topdir.size() + 1);
  }
  std::string body = "[Trash Info]\nPath=" + encodePath(recorded) + "\nDeletionDate=" + deletionDate() + "\n";

  for (int n = 1; n <= 10000; ++n) {
    std::string cand = candidate(name, n);
    std::string infoName = cand + ".trashinfo";
    // The record goes first: creating it exclusively reserves the name.
    int fd = ::openat(can->info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {{}, errno};
    }
    bool wrote = writeAll(fd, body);
    wrote = (::close(fd) == 0) && wrote;
    if (!wrote) {
      ::unlinkat(can->info.get(), infoName.c_str(), 0);
      return {{}, EIO};
    }
    if (::renameat2(parent.get(), name.c_str(), can->files.get(), cand.c_str(), RENAME_NOREPLACE) == 0)
      return {can->path + "/files/" + cand, 0};
    int e = errno;
    ::unlinkat(can->info.get(), infoName.c_str(), 0);
    // A leftover item without a record holds this name: try the next one.
    if (e != EEXIST) return {{}, e};
  }
  return {{}, EEXIST};
}

namespace {

// The record of an item directly in a trash's "files" folder.
std::optional<std::string> recordOf(const std::string& trashedPath) {
  size_t slash = trashedPath.rfind('/');
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  std::string folder = trashedPath.substr(0, slash);
  std::string name = trashedPath.substr(slash + 1);
  size_t up = folder.rfind('/');
  if (up == std::string::npos || folder.substr(up + 1) != "files" || name.empty()) return std::nullopt;
  std::string trash = up == 0 ? "/" : folder.substr(0, up);
  // Only a trash folder's own records: an item put back from inside a trashed
  // folder that happens to hold "files" and "info" folders must not lose a file.
  if (!isTrashFolder(trash)) return std::nullopt;
  return join(trash, "info") + "/" + name + ".trashinfo";
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

void forgetRecord(const std::string& trashedPath) {
  if (auto record = recordOf(trashedPath)) ::unlink(record->c_str());
}

std::optional<int64_t> deletionDate(const std::string& trashedPath) {
  constexpr size_t kMaxRecord = 64 * 1024;
  auto record = recordOf(trashedPath);
  if (!record) return std::nullopt;
  Files::ReadResult r = Files::readHead(*record, kMaxRecord + 1);
  if (r.error != 0 || r.data.size() > kMaxRecord) return std::nullopt;
  return recordDeletionDate(r.data);
}

std::optional<int64_t> recordDeletionDate(std::string_view text) {
  bool inGroup = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.front() == '[') {
      inGroup = line == "[Trash Info]";
      continue;
    }
    size_t eq = line.find('=');
    if (!inGroup || eq == std::string_view::npos || trimmed(line.substr(0, eq)) != "DeletionDate") continue;
    // The first value counts; a record with a bad one has no date.
    std::string_view value = trimmed(line.substr(eq + 1));
    if (value.size() != 19 || value[10] != 'T') return std::nullopt;
    return Calendar::local(value);
  }
  return std::nullopt;
}

std::string encodePath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string decodePath(const std::string& text, bool* ok) {
  std::optional<std::string> decoded = Url::percentDecoded(text);
  if (ok) *ok = decoded.has_value();
  return decoded.value_or(std::string());
}

}  // namespace Trash
