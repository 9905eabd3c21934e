#include "VantoroKit/Core/FS.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "Platform/Files/BulkDir.h"
#include "Platform/Files/Paths.h"
#include "Platform/Files/Places.h"
#include "Platform/Files/Volumes.h"
#include "VantoroKit/Core/Parallel.h"
#include "VantoroKit/Core/ScanCounter.h"

namespace FS {
namespace {

namespace fs = std::filesystem;

// Links resolved as far as the path exists; the rest kept as written.
std::string resolved(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(path, ec);
  return ec ? standardized(path) : standardized(p.string());
}

bool beginsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

struct CloudCache {
  std::mutex m;
  std::string home;                                       // guarded by m
  std::shared_ptr<const std::vector<std::string>> roots;  // guarded by m
};

// Whether a folder of a home folder is that of a cloud-storage client.
bool isCloudClientFolder(std::string_view name) {
  static const std::set<std::string, std::less<>> names = {"MEGA",     "MEGAsync",     "pCloud Drive", "Box",
                                                           "Box Sync", "Google Drive", "Sync"};
  return names.count(name) || name.starts_with("Dropbox") || name.starts_with("OneDrive");
}

// Whether some folder on `path` could make it a home's cloud folder: a cloud
// client's, or CloudStorage or Mobile Documents in Library. Without one, no
// home need be looked for (that reads the user database).
bool mayBeInHomeCloud(std::string_view path) {
  std::string_view previous;
  for (size_t i = 0; i < path.size();) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view part = path.substr(i, j - i);
    if (!part.empty()) {
      if (isCloudClientFolder(part)) return true;
      if (previous == "Library" && (part == "CloudStorage" || part == "Mobile Documents")) return true;
      previous = part;
    }
    i = j + 1;
  }
  return false;
}

std::vector<std::string> buildCloudRoots(const std::string& home) {
  std::vector<std::string> folders = {home + "/Library/CloudStorage", home + "/Library/Mobile Documents"};
  int fd = BulkDir::open(home.c_str());
  if (fd >= 0) {  // a home that cannot be listed adds nothing
    auto sink = [&](const BulkDir::Entry& e) {
      std::string name(e.name);
      if (isCloudClientFolder(name)) folders.push_back(home + "/" + name);
    };
    BulkDir::list(fd, 0, 0, sink);
    BulkDir::close(fd);
  }
  std::set<std::string> unique;
  for (const auto& f : folders) {
    unique.insert(standardized(f));
    unique.insert(resolved(f));
  }
  return {unique.begin(), unique.end()};
}

// Computed once per home folder: a process never sees HOME change, tests do.
std::shared_ptr<const std::vector<std::string>> cloudRootsShared() {
  static CloudCache cache;
  std::string h = home();
  std::lock_guard g(cache.m);
  if (!cache.roots || cache.home != h) {
    cache.roots = std::make_shared<const std::vector<std::string>>(buildCloudRoots(h));
    cache.home = h;
  }
  return cache.roots;
}

// The user database's accounts, read again when /etc/passwd changes: walks
// ask about every folder near the top of a tree.
struct AccountCache {
  std::mutex m;
  struct stat stamp {};                                            // guarded by m
  std::shared_ptr<const std::vector<Accounts::Account>> accounts;  // guarded by m
};

std::shared_ptr<const std::vector<Accounts::Account>> accountsShared() {
  static AccountCache cache;
  struct stat now {};
  ::stat("/etc/passwd", &now);
  std::lock_guard g(cache.m);
  const bool same = cache.accounts && now.st_ino == cache.stamp.st_ino && now.st_size == cache.stamp.st_size &&
                    now.st_mtim.tv_sec == cache.stamp.st_mtim.tv_sec &&
                    now.st_mtim.tv_nsec == cache.stamp.st_mtim.tv_nsec;
  if (!same) {
    cache.accounts = std::make_shared<const std::vector<Accounts::Account>>(Accounts::people());
    cache.stamp = now;
  }
  return cache.accounts;
}

}  // namespace

std::string home() { return Paths::home(); }

std::optional<Accounts::Account> accountHolding(const std::string& path) {
  return Accounts::holding(path, *accountsShared());
}

std::string standardized(const std::string& path) {
  if (path.empty()) return path;
  const bool absolute = path[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

int64_t size(const std::string& path) { return sizes({path})[0]; }

std::vector<int64_t> sizes(const std::vector<std::string>& paths) {
  std::vector<int64_t> out(paths.size(), 0);
  ScanCounter* counter = ScanCounter::current();
  std::vector<std::string> folders;  // resolved, walked together below
  std::vector<size_t> at;            // where each folder's size goes
  for (size_t i = 0; i < paths.size(); ++i) {
    std::error_code ec;
    fs::file_status st = fs::status(paths[i], ec);  // follows links
    if (ec || !fs::exists(st)) continue;
    if (fs::is_directory(st)) {
      fs::path real = fs::canonical(paths[i], ec);
      if (ec) continue;
      folders.push_back(real.string());
      at.push_back(i);
      continue;
    }
    out[i] = fileSize(paths[i]);
    if (counter) counter->add(0, out[i]);
  }
  if (!folders.empty()) {
    std::vector<int64_t> walked = Parallel::allocatedSizes(folders, counter);
    for (size_t k = 0; k < at.size(); ++k) out[at[k]] = walked[k];
  }
  return out;
}

int64_t fileSize(const std::string& path) {
  auto e = BulkDir::attributes(path.c_str());
  return e ? e->allocated : 0;
}

VolumeStats volumeStats(const std::string& path) {
  auto f = Volumes::figures(path);
  if (!f) return {};
  return {f->total, f->available, f->available};
}

std::vector<std::string> externalVolumes() {
  const std::vector<std::string> linux = Places::externalVolumes();
  std::vector<std::string> out;
  for (const auto& p : Volumes::mountPoints()) {
    if (std::find(linux.begin(), linux.end(), p) != linux.end()) {
      out.push_back(p);
      continue;
    }
    if (!beginsWith(p, "/Volumes/")) continue;
    std::string name = p.substr(9);
    // Hidden volumes are those whose name begins with a dot.
    if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos) continue;
    out.push_back(p);
  }
  return out;
}

std::vector<std::string> downloadsAndDesktop() {
  const Places::Roots roots = Places::current();
  std::vector<std::string> out;
  // Each folder once: the XDG download folder may be one of the others.
  for (const std::string& f : {roots.home + "/Downloads", Places::downloads(roots), roots.home + "/Desktop"}) {
    std::string path = standardized(f);
    if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
  }
  return out;
}

std::string displayName(const std::string& path) {
  if (path == "/") return "Whole Disk";
  const std::string p = standardized(path);
  const std::string h = standardized(home());
  if (p == h) return "Home";
  const size_t slash = p.rfind('/');
  if (slash != std::string::npos && slash + 1 < p.size()) {
    const std::string parent = p.substr(0, slash);
    const std::vector<std::string> linux = Places::volumeFolders();
    if (parent == "/Volumes" || std::find(linux.begin(), linux.end(), parent) != linux.end())
      return p.substr(slash + 1);
  }
  // Only a leading home folder becomes "~"; the same names deeper in a path stay.
  if (h != "/" && beginsWith(p, h + "/")) return "~" + p.substr(h.size());
  return p;
}

std::vector<std::string> cloudRoots() { return *cloudRootsShared(); }

const std::set<std::string>& unsyncedCacheNames() {
  static const std::set<std::string> names = {".dropbox.cache", ".debris"};
  return names;
}

bool isCloudSynced(const std::string& path) {
  const std::string p = standardized(path);
  for (const auto& root : *cloudRootsShared()) {
    if (p == root || (beginsWith(p, root) && p.size() > root.size() && p[root.size()] == '/')) return true;
  }
  // Cloud folders of every account, not only the current user's: under
  // "/Users/<name>", and in every home of the user database wherever it lies.
  std::string_view inHome;
  if (beginsWith(p, "/Users/")) {
    size_t slash = p.find('/', 7);
    if (slash == std::string::npos) return false;
    inHome = std::string_view(p).substr(slash + 1);
  } else if (!mayBeInHomeCloud(p)) {
    return false;
  } else if (auto account = accountHolding(p)) {
    if (p.size() <= account->home.size() + 1) return false;
    inHome = std::string_view(p).substr(account->home.size() + 1);
  } else {
    return false;
  }
  std::vector<std::string_view> pieces;
  for (size_t i = 0; i < inHome.size() && pieces.size() < 2;) {
    size_t j = inHome.find('/', i);
    if (j == std::string_view::npos) j = inHome.size();
    if (j > i) pieces.push_back(inHome.substr(i, j - i));
    i = j + 1;
  }
  if (pieces.empty()) return false;
  if (isCloudClientFolder(pieces[0])) return true;
  return pieces.size() == 2 && pieces[0] == "Library" &&
         (pieces[1] == "CloudStorage" || pieces[1] == "Mobile Documents");
}

bool isUbiquitous(const std::string&) { return false; }

const std::set<std::string>& wholeDiskSkips() {
  static const std::set<std::string> skips = {"/Volumes",
                                              "/System",
                                              "/.Spotlight-V100",
                                              "/.fseventsd",
                                              "/.DocumentRevisions-V100",
                                              "/.TemporaryItems",
                                              "/.vol",
                                              "/private/var/vm",
                                              "/private/var/db",
                                              "/private/var/run",
                                              "/net",
                                              "/MobileSoftwareUpdate",
                                              "/.PreviousSystemInformation"};
  return skips;
}

bool hasFullDiskAccess() { return true; }

void openFullDiskAccessSettings() {}

std::string hex(const unsigned char* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace FS
