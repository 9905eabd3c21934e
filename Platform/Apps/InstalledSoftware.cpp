/*
 * Judges what is installed and indexes the names that installed software goes by. Snapshot::read()
 * gathers packages, Flatpak apps, AppImages and desktop entries and hands them to Snapshot::of(),
 * which asks Programs whether each entry's program is there and files lower-cased names with their
 * owners. Snapshot::carries() answers from that index and turns to the program folders only when
 * the index holds no owner outside the exceptions. Doubt is kept as Presence::unknown, which
 * counts as installed, so a place that cannot be read does not make an entry look removed.
 */
#include "Platform/Apps/InstalledSoftware.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "Platform/Apps/Applications.h"
#include "Platform/Apps/Flatpak.h"
#include "Platform/Apps/SystemPackages.h"
#include "Platform/Files/Files.h"

namespace InstalledSoftware {
namespace {

namespace fs = std::filesystem;

// Lowers ASCII only: bytes from 0x80 up pass unchanged, which keeps UTF-8 sequences whole. Names
// given to carries() must be lowered the same way to match.
std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c < 0x80 ? std::tolower(c) : c); });
  return out;
}

// Without a slash, rfind() gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string basename(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

Presence fileAt(const std::string& absolute, const Places::Roots& r) {
  struct stat st {};
  // stat() follows symbolic links, so a dangling link ends as ENOENT, and a directory at the path
  // counts as missing.
  if (::stat(Places::reach(absolute, r).c_str(), &st) == 0)
    return S_ISREG(st.st_mode) ? Presence::present : Presence::missing;
  if (errno != ENOENT && errno != ENOTDIR) return Presence::unknown;
  return Places::onUnpluggedDrive(absolute, r) ? Presence::unknown : Presence::missing;
}

Owner appImageOwner(const std::string& path) { return {Owner::Kind::appImage, path}; }

Owner programOwner(const std::string& path, const Places::Roots& r) {
  std::error_code ec;
  // Resolving links gives one owner to a program reached by several paths. When that fails, the
  // path as given serves as the id.
  const fs::path real = fs::canonical(Places::reach(path, r), ec);
  return {Owner::Kind::program, ec ? path : real.string()};
}

// ---- Programs

Programs Programs::read(const Places::Roots& r) {
  Programs p;
  p.roots_ = r;
  p.folders_ = Session::programFolders(r);
  for (Places::FlatpakApp& a : Places::flatpakApps(r)) p.flatpaks_.emplace(std::move(a.identifier), std::move(a.path));
  return p;
}

void Programs::addFlatpak(const std::string& identifier, const std::string& folder) {
  // A folder already known is kept; only an empty one is filled in. An app new to the map is added
  // even with an empty folder, which is enough for hasFlatpak().
  std::string& known = flatpaks_[identifier];
  if (known.empty()) known = folder;
}

std::optional<std::string> Programs::find(const std::string& name) const {
  return Session::findProgram(name, folders_, roots_);
}

std::optional<std::string> Programs::locate(const DesktopEntry::Command& c, const std::string& workingFolder) const {
  using Kind = DesktopEntry::Command::Kind;
  switch (c.kind) {
    case Kind::path:
      if (fileAt(c.program, roots_) == Presence::present) return c.program;
      return std::nullopt;
    case Kind::name:
      return Session::lookUp(c.program, folders_, roots_).path;
    case Kind::relative: {
      if (workingFolder.empty() || workingFolder[0] != '/') return std::nullopt;
      const std::string path = workingFolder + (workingFolder.back() == '/' ? "" : "/") + c.program;
      if (fileAt(path, roots_) == Presence::present) return path;
      return std::nullopt;
    }
    case Kind::flatpak: {
      auto app = flatpaks_.find(c.program);
      if (app == flatpaks_.end()) return std::nullopt;
      if (!app->second.empty()) return app->second;
      // The app is installed but its folder is unknown, so the "flatpak" program that would start
      // it stands for its place.
      return find("flatpak");
    }
  }
  return std::nullopt;
}

Presence Programs::presence(const DesktopEntry::Command& c, const std::string& workingFolder) const {
  // This test must come first: the relative case below calls workingFolder.back(), which is
  // undefined on an empty string.
  if (c.kind == DesktopEntry::Command::Kind::relative && (workingFolder.empty() || workingFolder[0] != '/'))
    return Presence::unknown;
  if (c.kind == DesktopEntry::Command::Kind::flatpak)
    return hasFlatpak(c.program) ? Presence::present : Presence::missing;
  if (c.kind == DesktopEntry::Command::Kind::path) return fileAt(c.program, roots_);
  if (c.kind == DesktopEntry::Command::Kind::relative)
    return fileAt(workingFolder + (workingFolder.back() == '/' ? "" : "/") + c.program, roots_);
  if (c.kind == DesktopEntry::Command::Kind::name) {
    // A bare name is missing only where every folder said "no such file".
    const Session::Lookup found = Session::lookUp(c.program, folders_, roots_);
    return found.path ? Presence::present : found.certain ? Presence::missing : Presence::unknown;
  }
  return locate(c, workingFolder) ? Presence::present : Presence::missing;
}

// ---- Snapshot

Snapshot Snapshot::read(const Places::Roots& r) {
  Programs programs = Programs::read(r);
  std::vector<FlatpakApp> flatpaks;
  // The tool knows every installation and the apps' names; the folders say
  // what is installed also where the tool is missing or fails.
  if (auto listed = Flatpak::installed()) {
    for (Flatpak::App& a : *listed) {
      // The folder is worked out before the identifier is moved from. An app whose folder is not
      // there stays listed with an empty one, because the tool vouches for it.
      std::string folder = Applications::flatpakFolder(a.identifier, a.installation, r);
      if (!folder.empty() && !fs::is_directory(folder)) folder.clear();
      flatpaks.push_back({std::move(a.identifier), std::move(a.name), std::move(folder)});
    }
  }
  // The folders only add apps the tool did not list, so the tool's names win; an app found here
  // alone uses its identifier as its name.
  for (Places::FlatpakApp& a : Places::flatpakApps(r)) {
    const bool listed = std::any_of(flatpaks.begin(), flatpaks.end(),
                                    [&](const FlatpakApp& f) { return f.identifier == a.identifier; });
    if (!listed) flatpaks.push_back({a.identifier, a.identifier, std::move(a.path)});
  }
  return of(std::move(programs), SystemPackages::installedDebs(r), std::move(flatpaks), AppImages::list(r),
            Applications::desktopApplications(r), Applications::autostartEntries(r));
}

Snapshot Snapshot::of(Programs programs, std::set<std::string> packages, std::vector<FlatpakApp> flatpaks,
                      std::vector<AppImages::AppImage> appImages,
                      std::vector<Applications::DesktopApplication> applications,
                      std::vector<Applications::DesktopApplication> autostart) {
  Snapshot s;
  s.programs_ = std::move(programs);
  s.packages_ = std::move(packages);
  s.flatpaks_ = std::move(flatpaks);
  s.appImages_ = std::move(appImages);
  // Must run before the entries are judged: presence() calls a Flatpak command missing unless its
  // app is known to programs_.
  for (const FlatpakApp& a : s.flatpaks_) s.programs_.addFlatpak(a.identifier, a.folder);

  // One name may have several owners, hence the multimap: carries() can then except one of them
  // and still find another.
  auto carry = [&](std::string_view name, const Owner& owner) {
    if (!name.empty()) s.names_.emplace(lowered(name), owner);
  };
  for (const std::string& p : s.packages_) carry(p, {Owner::Kind::package, p});
  for (const FlatpakApp& a : s.flatpaks_) {
    const Owner owner{Owner::Kind::flatpak, a.identifier};
    carry(a.identifier, owner);
    carry(a.name, owner);
  }
  for (const AppImages::AppImage& a : s.appImages_) {
    const Owner owner = appImageOwner(a.path);
    carry(a.identifier, owner);
    carry(a.name, owner);
    carry(AppImages::appName(basename(a.path)), owner);
  }

  auto judge = [&](Applications::DesktopApplication app, bool autostart) {
    Entry e;
    e.autostart = autostart;
    e.command = DesktopEntry::execCommand(app.exec);
    // An entry without a usable command keeps the default, unknown, and so counts as installed
    // unless the TryExec check below finds its program missing.
    if (e.command) e.presence = s.programs_.presence(*e.command, app.workingFolder);
    if (!app.tryExec.empty() && (!e.command || e.presence == Presence::missing)) {
      // "TryExec" hides the entry from menus, but a program that is still
      // there still runs and uses its data: a missing TryExec counts only
      // beside a missing program (or none to judge).
      const DesktopEntry::Command probe = app.tryExec[0] == '/'
                                              ? DesktopEntry::Command{DesktopEntry::Command::Kind::path, app.tryExec}
                                              : DesktopEntry::Command{DesktopEntry::Command::Kind::name, app.tryExec};
      // TryExec can only turn an entry to missing. One that is found does not revive an entry
      // whose own program is gone.
      if (s.programs_.presence(probe) == Presence::missing) e.presence = Presence::missing;
    }
    e.owner = {Owner::Kind::entry, app.identifier};
    if (e.command && e.command->kind == DesktopEntry::Command::Kind::flatpak)
      e.owner = {Owner::Kind::flatpak, e.command->program};
    if (e.command && e.command->kind == DesktopEntry::Command::Kind::path) {
      // The paths are compared as text, so an entry that starts an AppImage through a link keeps
      // its own identity as owner.
      for (const AppImages::AppImage& a : s.appImages_)
        if (a.path == e.command->program) e.owner = appImageOwner(a.path);
    }
    e.app = std::move(app);
    // A missing entry is still stored in entries_ but adds no names, so leftover desktop files do
    // not make carries() answer true.
    if (e.installed()) {
      carry(e.app.identifier, e.owner);
      carry(e.app.name, e.owner);
      carry(e.app.shownName, e.owner);
      carry(e.app.startupWMClass, e.owner);
      // For a Flatpak command, `program` is the app's identifier rather than a file, so only path
      // and bare-name commands add a program name. "/usr/bin/vlc" adds "vlc".
      if (e.command && (e.command->kind == DesktopEntry::Command::Kind::path ||
                        e.command->kind == DesktopEntry::Command::Kind::name))
        carry(basename(e.command->program), e.owner);
    }
    s.entries_.push_back(std::move(e));
  };
  // This order gives entries() its promised layout, applications before autostart entries.
  for (Applications::DesktopApplication& app : applications) judge(std::move(app), false);
  for (Applications::DesktopApplication& app : autostart) judge(std::move(app), true);
  return s;
}

// The pointer refers into entries_, so it must not outlive the snapshot; nullptr means no
// application entry has that identifier.
const Entry* Snapshot::application(std::string_view identifier) const {
  for (const Entry& e : entries_)
    if (!e.autostart && e.app.identifier == identifier) return &e;
  return nullptr;
}

std::set<std::string> Snapshot::identifiers() const {
  std::set<std::string> out;
  for (const FlatpakApp& a : flatpaks_) out.insert(a.identifier);
  for (const AppImages::AppImage& a : appImages_) out.insert(a.identifier);
  for (const Entry& e : entries_)
    if (!e.autostart && e.installed()) out.insert(e.app.identifier);
  return out;
}

bool Snapshot::carries(std::string_view lowerName, const std::set<Owner>& except) const {
  if (lowerName.empty()) return false;
  // The map's transparent std::less<> lets a string_view be looked up without building a string.
  // If both a package and an entry carry "vlc", excepting the package alone still gives true
  // through the entry.
  auto [from, to] = names_.equal_range(lowerName);
  for (auto it = from; it != to; ++it)
    if (!except.contains(it->second)) return true;
  const auto program = programs_.find(std::string(lowerName));
  // A program on disk counts even when no index entry names it. To discount it, `except` must hold
  // the owner programOwner() builds, with the resolved path; excepting the package of the same
  // name is not enough.
  return program && !except.contains(programOwner(*program, roots()));
}

}  // namespace InstalledSoftware
