/*
 * Finds AppImages through the user's desktop entries first and in the home folder's "Applications"
 * second, and works out from the file system what belongs to each. The entries must be read first,
 * because the image paths they yield decide which files of the folder are still unlisted. The
 * removal check and the icon lookup work from the path and icon text of such an app and only
 * report; deleting is left to the caller.
 */
#include "Platform/Apps/AppImages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "Platform/Formats/DesktopEntry.h"

namespace AppImages {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".AppImage";
constexpr std::string_view kDesktop = ".desktop";

std::string join(const std::string& dir, const std::string& name) {
  // An empty `name` gives the folder with one trailing slash, which iconFiles() uses as a prefix.
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The names in `folder`, sorted; none when it cannot be listed.
std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing; an error midway ends
  // the loop and keeps the names read so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool isFile(const std::string& path) {
  std::error_code ec;
  // Follows links: a link to a regular file counts, a broken one doesn't.
  return fs::is_regular_file(path, ec);
}

// Call only with a name that passed isAppImageName(); on a shorter one the subtraction would wrap.
std::string stem(const std::string& fileName) { return fileName.substr(0, fileName.size() - kSuffix.size()); }

}  // namespace

bool isAppImageName(std::string_view name) {
  if (name.size() <= kSuffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - kSuffix.size());
  return std::equal(tail.begin(), tail.end(), kSuffix.begin(), kSuffix.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(b); });
}

// Cuts suffix, architecture and version in that order. "MyApp-v2.1-x86_64.AppImage" becomes
// "myapp-v2.1-x86_64", then "myapp-v2.1", then "myapp", whose length 5 cuts the original to
// "MyApp".
std::string displayName(std::string_view fileName) {
  std::string out(fileName);
  // Matched lower-cased; a byte keeps its place, so the cut falls on the same byte of the name.
  std::string lower = out;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::tolower(c) : c); });
  if (lower.size() > kSuffix.size() && lower.ends_with(".appimage")) lower.resize(lower.size() - kSuffix.size());
  // The name ends where an architecture or a version ("-1.5", "_2", ".3", "-v2") begins.
  for (std::string_view arch : {"-x86_64", "_x86_64", "-x86-64", "-amd64", "_amd64", "-aarch64", "-arm64", "-x64",
                                "-i386", "-i686", "-armhf"}) {
    // Must run before the version scan, which would take "_6" for a version and leave "notes-x86"
    // of "notes-x86_64". A match at 0 is ignored so that the name can't become empty.
    const size_t at = lower.find(arch);
    if (at != std::string::npos && at > 0) lower.resize(at);
  }
  // Starting at 1 keeps at least one character, and the bound guarantees a character after the
  // separator. In "notes-v2" the "-" is at 5, the "v" is stepped over, "2" is a digit, and the cut
  // falls at 5.
  for (size_t i = 1; i + 1 < lower.size(); ++i) {
    const char c = lower[i];
    if (c != '-' && c != '_' && c != '.' && c != ' ') continue;
    size_t digit = i + 1;
    if (lower[digit] == 'v' && digit + 1 < lower.size()) ++digit;
    if (std::isdigit(static_cast<unsigned char>(lower[digit]))) {
      lower.resize(i);
      break;
    }
  }
  // `lower` was only shortened at its end, so its length is all that is needed to cut the name in
  // its own case.
  out.resize(lower.size());
  return out;
}

std::string appName(std::string_view fileName) {
  std::string out = displayName(fileName);
  // Only ASCII letters change; the bytes of a multi-byte UTF-8 character stay as they are.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::tolower(c) : c); });
  return out;
}

std::vector<AppImage> list(const Places::Roots& r) {
  std::vector<AppImage> out;
  std::set<std::string> images;  // run by an entry already listed
  const std::string entries = join(r.dataHome, "applications");
  // names() is sorted, so when two entries run one image, the first in name order gets it.
  for (const std::string& name : names(entries)) {
    if (name.size() <= kDesktop.size() || !name.ends_with(kDesktop)) continue;
    const std::string path = join(entries, name);
    auto entry = DesktopEntry::read(path);
    if (!entry || entry->boolean("Hidden") == true) continue;
    // Seen through "env" and the like ("env DESKTOPINTEGRATION=1 /home/me/Applications/x.AppImage").
    auto command = DesktopEntry::execCommand(entry->string("Exec").value_or(""));
    // Only an absolute program counts: a bare name is looked up on PATH when the entry runs, never an AppImage of ours.
    if (!command || command->kind != DesktopEntry::Command::Kind::path) continue;
    const std::string& image = command->program;
    const std::string imageName = image.substr(image.rfind('/') + 1);
    if (!isAppImageName(imageName) || !isFile(image)) continue;
    // Recorded only after the image proved to exist, so a skipped entry can't keep its image out
    // of the second group.
    if (!images.insert(image).second) continue;
    AppImage a;
    a.identifier = name.substr(0, name.size() - kDesktop.size());
    a.name = entry->localized("Name", DesktopEntry::messagesLocale()).value_or(displayName(imageName));
    // value_or() covers a missing "Name"; an empty one needs this second fallback.
    if (a.name.empty()) a.name = displayName(imageName);
    a.version = entry->string("X-AppImage-Version").value_or("");
    a.path = image;
    a.desktopEntry = path;
    a.icon = entry->string("Icon").value_or("");
    out.push_back(std::move(a));
  }
  const std::string home = join(r.home, "Applications");
  for (const std::string& name : names(home)) {
    const std::string path = join(home, name);
    if (!isAppImageName(name) || !isFile(path) || images.count(path)) continue;
    AppImage a;
    // The identifier keeps the version that the name loses: "Notes-1.0.AppImage" has identifier
    // "Notes-1.0" and name "Notes".
    a.identifier = stem(name);
    a.name = displayName(name);
    a.path = path;
    out.push_back(std::move(a));
  }
  return out;
}

namespace {

// Whether the real path `real` lies inside the real folder `home`.
bool inside(const fs::path& real, const fs::path& home) {
  const std::string r = real.string(), h = home.string();
  // The character after the prefix must be a slash, or "/home/me2/x" would count as inside
  // "/home/me". The home folder itself is not inside.
  return !h.empty() && r.size() > h.size() + 1 && r.compare(0, h.size(), h) == 0 && (h == "/" || r[h.size()] == '/');
}

}  // namespace

// Works from the file system alone, not from list(). Any failed lookup gives `none`, so an error
// can't offer a file for removal.
Removal removal(const std::string& path, const Places::Roots& r) {
  std::error_code ec;
  const fs::path home = fs::canonical(r.home, ec);
  if (ec) return Removal::none;
  struct stat st {};
  // lstat() describes the item itself: for a link, the owner tested here is the link's, not its
  // target's.
  if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return Removal::none;
  const fs::path item(path);
  // The item's own place: its folder resolved, its name as it is.
  const fs::path place = fs::canonical(item.parent_path(), ec) / item.filename();
  // `ec` still holds the outcome of resolving the parent folder, so a failure there ends here too.
  if (ec || !inside(place, home)) return Removal::none;
  if (S_ISREG(st.st_mode)) return Removal::file;
  if (!S_ISLNK(st.st_mode)) return Removal::none;
  struct stat target {};
  // Resolves the whole chain of links; the final file must then pass the owner and home tests
  // again, and the name test as well.
  const fs::path real = fs::canonical(item, ec);
  if (ec || ::stat(real.c_str(), &target) != 0 || !S_ISREG(target.st_mode) || target.st_uid != ::geteuid() ||
      !inside(real, home) || !isAppImageName(real.filename().string()))
    return Removal::none;
  return Removal::link;
}

std::vector<std::string> iconFiles(const AppImage& app, const Places::Roots& r) {
  std::vector<std::string> out;
  if (app.icon.empty()) return out;
  if (app.icon[0] == '/') {
    // The trailing slash keeps a sibling such as "/home/me/.local/share2" from matching
    // "/home/me/.local/share".
    const std::string prefix = join(r.dataHome, "");
    // Only a file integration put in the user's data folder; a packaged icon is the package's.
    if (app.icon.starts_with(prefix) && app.icon.find("/../") == std::string::npos && isFile(app.icon))
      out.push_back(app.icon);
    // An absolute icon ends here, found or not; it is not looked up as a theme name.
    return out;
  }
  // A slash in the name could lead the joined paths below out of the icon folders.
  if (app.icon.find('/') != std::string::npos || app.icon == "." || app.icon == "..") return out;
  const std::string icons = join(r.dataHome, "icons");
  std::vector<std::string> folders;
  const std::string hicolor = join(icons, "hicolor");
  // Takes each name under hicolor as a size folder; those without a matching file drop out at
  // isFile() below.
  for (const std::string& size : names(hicolor)) folders.push_back(join(join(hicolor, size), "apps"));
  folders.push_back(icons);
  for (const std::string& folder : folders) {
    for (const char* ext : {".png", ".svg", ".xpm"}) {
      const std::string file = join(folder, app.icon + ext);
      if (isFile(file)) out.push_back(file);
    }
  }
  return out;
}

}  // namespace AppImages
