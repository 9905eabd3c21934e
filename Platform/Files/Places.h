// The Linux places: where Linux keeps the kinds of data that the tools look
// for in macOS folders. This is the one table of them; a tool looks at the
// macOS places it is written against AND at the places given here, never at
// a list of its own. What a place holds is judged by the rules of the macOS
// place it stands beside (a cache is a cache, a rotated log is a log).
//
//   macOS place                          Linux places (function)
//   ~/Library/Caches                     userCaches(), browserCaches()
//   ~/Library/Application Support        appDataFolders(), browserDataFolders(), firefoxProfiles()
//   ~/Library/Preferences                appDataFolders()
//   /Library/Caches (helper)             systemPackageFiles(), isSystemPackageFile()
//   /Library/Logs, /private/var/log      systemLogs(), rotatedSystemLogs(), isRotatedSystemLog()
//   the user's programs (login PATH)     Session::programFolders() (Platform/System/Session.h),
//                                        Applications::desktopPrograms() (Platform/Apps/Applications.h)
//   ~/Library/LaunchAgents, login items  userUnits(), userAutostart()
//   /Library/LaunchAgents, ...Daemons    systemAgentFolders(), systemDaemons()
//   /Users/<name> (helper)               Accounts::people() (Platform/System/Accounts.h), ofHome()
//   /Applications (installed apps)       Applications::desktopApplications(), flatpakApps()
//   leftover folders of removed apps     leftoverFolders(), isReverseDomain()
//   an app's own ~/Library folders       appFileFolders()
//   Homebrew                             homebrew()
//   the Photos library                   pictures()
//   /Volumes/*                           externalVolumes()
//   ~/Downloads                          downloads(), linuxInstallerExtensions()
//   (which caches and logs there are junk: HomeJunk, VantoroKit/Recognition/HomeJunk.h)
//   last-used dates of files             recentlyUsed()
//
// Every function takes the roots it reads from (`Roots`): the home folder,
// the XDG folders, the root of the system folders ("/"), the mount table and
// the user database. `current()` reads them from the environment on each
// call, so tests point HOME and the XDG variables at a temporary folder, or
// build a `Roots` by hand over a fixture tree. Stateless; callable from any
// thread. Nothing here fails: a place that is missing or unreadable is left
// out of a listing, and a fixed place is returned whether it exists or not.
//
// Functions that list only existing entries say so; links are never followed
// out of a listed folder (a child that is a link is not listed as a folder).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Places {

// ---- roots ----

struct Roots {
  std::string home;                   // $HOME
  std::string cacheHome;              // $XDG_CACHE_HOME, else home/.cache
  std::string configHome;             // $XDG_CONFIG_HOME, else home/.config
  std::string dataHome;               // $XDG_DATA_HOME, else home/.local/share
  std::string stateHome;              // $XDG_STATE_HOME, else home/.local/state
  std::vector<std::string> dataDirs;  // $XDG_DATA_DIRS, else root/usr/local/share, root/usr/share
  std::string root = "/";             // prefix of every system place (/var, /etc, /home/linuxbrew)
  std::string mountinfo = "/proc/self/mountinfo";
  std::string userName;      // the current user's name (for /media/<user>); may be empty
  std::string userDatabase;  // a passwd-format file; empty: the system's user database
};

// The current user's roots from the environment (an XDG variable counts only
// when it holds an absolute path, as the XDG rules say).
Roots current();

// The roots of another account's home: its XDG folders at their defaults
// under `home`; the system parts (root, mount table, user database) of `base`.
Roots ofHome(const std::string& home, const std::string& userName, const Roots& base = current());

// `root` joined with an absolute system path ("/var/log" stays "/var/log" when root is "/").
std::string systemPath(const Roots& r, const std::string& absolute);

// ---- caches ----

// The user's caches folder, which stands beside ~/Library/Caches.
std::string userCaches(const Roots& r = current());

struct BrowserCache {
  std::string label;  // "Chrome", "Firefox · <profile>"
  std::string path;
};

// The browsers' own cache folders under userCaches(): google-chrome (and its
// beta and unstable channels), chromium, BraveSoftware, microsoft-edge (and
// beta, dev), vivaldi, opera, epiphany as a whole (they hold only caches) and
// each folder of a Firefox profile's cache folder ("cache2", "startupCache",
// "thumbnails"...: Firefox keeps only its local, disposable data there).
// Cookies, history, logins and local storage live in the browsers' data
// folders and are never listed. Existing only.
std::vector<BrowserCache> browserCaches(const Roots& r = current());

struct BrowserData {
  std::string label;  // "Chrome"
  std::string path;   // holds profile folders ("Default", "Profile 1") as on macOS
};

// The browsers' data folders under configHome, which stand beside their
// folders in ~/Library/Application Support: the caller takes only the cache
// folders the macOS rules name in them. Existing only.
std::vector<BrowserData> browserDataFolders(const Roots& r = current());

// Firefox's profile folders, which stand beside "Firefox/Profiles" in
// ~/Library/Application Support: home/.mozilla/firefox, whether it exists or not.
std::string firefoxProfiles(const Roots& r = current());

// The folder of installed package files: root/var/cache/apt/archives. The
// rest of /var/cache is never a place (debconf keeps configuration there).
std::string systemPackageCache(const Roots& r = current());

// The "*.deb" files directly in systemPackageCache(), in listing order. Existing regular files only.
std::vector<std::string> systemPackageFiles(const Roots& r = current());

// Whether `path` names a "*.deb" directly in systemPackageCache() (lexically;
// no "." or ".." component, no trailing "/"). The caller checks what is there.
bool isSystemPackageFile(const std::string& path, const Roots& r = current());

// ---- logs ----

// root/var/log, the folder that "/private/var/log" names on macOS.
std::string systemLogs(const Roots& r = current());

// Whether a file name is that of a rotated log: "*.gz", "*.bz2", "*.[0-9]".
bool isRotatedLogName(const std::string& name);

// Rotated logs in systemLogs() and one folder down (not in "journal"), in
// listing order. A log a daemon still writes never matches the names.
// Existing regular files only.
std::vector<std::string> rotatedSystemLogs(const Roots& r = current());

// Whether `path` is where rotatedSystemLogs() could list a log (lexically, as
// isSystemPackageFile()).
bool isRotatedSystemLog(const std::string& path, const Roots& r = current());

// ---- application data and startup items ----

// dataHome, then configHome: apps' data and settings folders, named by an
// app's identifier or name.
std::array<std::string, 2> appDataFolders(const Roots& r = current());

// configHome/systemd/user: the user's systemd units (launch agents).
std::string userUnits(const Roots& r = current());

// configHome/autostart: the user's XDG autostart entries (login items).
std::string userAutostart(const Roots& r = current());

// root/etc/xdg/autostart, root/etc/systemd/user: every user's agents.
std::array<std::string, 2> systemAgentFolders(const Roots& r = current());

// root/etc/systemd/system: system daemons.
std::string systemDaemons(const Roots& r = current());

// The packages' unit folders, where a timer's service may be when it is not
// beside the timer: root/usr/lib/systemd/{user,system}, then root/lib/...
std::vector<std::string> packagedUnits(bool user, const Roots& r = current());

// ---- installed applications ----

struct FlatpakApp {
  std::string identifier;  // the app folder's name
  std::string path;        // root/var/lib/flatpak/app/<id> or dataHome/flatpak/app/<id>
};

// Installed Flatpak apps, system-wide first, then the user's. Existing folders only.
std::vector<FlatpakApp> flatpakApps(const Roots& r = current());

// ---- paths ----

// An absolute path as this process reaches it: as it is inside the home,
// else under root (systemPath()).
std::string reach(const std::string& absolute, const Roots& r = current());

// Whether `absolute`, or where a link on its way leads (~/bin ->
// /mnt/usb/bin), lies where a drive is mounted when it is there while none is
// now: under /media, /run/media or /mnt with no drive mounted there to hold
// it (r.mountinfo), under a mount point of fstab or of a mount or automount
// unit (Volumes::knownPoints of r.root) that nothing is mounted on, or under
// an automount point not mounted yet. Its drive is not plugged in, so "no
// such file" there tells nothing.
bool onUnpluggedDrive(const std::string& absolute, const Roots& r = current());

// ---- leftovers ----

// Whether a folder name is a reverse-domain identifier: three or more
// dot-separated parts of letters, digits, "-" and "_", the first all
// lower-case letters ("org.gnome.Maps", "io.github.app").
bool isReverseDomain(const std::string& name);

struct LeftoverFolder {
  std::string identifier;  // the folder's name
  std::string path;
};

// Where removed apps leave data: each folder of home/.var/app (a Flatpak
// app's data), then the reverse-domain folders of configHome, dataHome and
// cacheHome, in that order. Existing folders only.
std::vector<LeftoverFolder> leftoverFolders(const Roots& r = current());

// Where an installed app keeps its files, beside the Library folders that the
// uninstaller searches: configHome, dataHome, cacheHome and home/.var/app (a
// Flatpak app's data), in that order, whether they exist or not. The caller
// matches their entries by the app's identifier or name.
std::array<std::string, 4> appFileFolders(const Roots& r = current());

// ---- tools, pictures, volumes, downloads ----

// Homebrew on Linux: root/home/linuxbrew/.linuxbrew/bin/brew, home/.linuxbrew/bin/brew.
std::array<std::string, 2> homebrew(const Roots& r = current());

// A folder of configHome/user-dirs.dirs ("XDG_PICTURES_DIR"), made absolute;
// std::nullopt when the file does not set it or sets it to the home folder
// itself (which the XDG rules read as "not set").
std::optional<std::string> userDir(const std::string& key, const Roots& r = current());

// The pictures folder: userDir("XDG_PICTURES_DIR"), else home/Pictures.
std::string pictures(const Roots& r = current());

// The downloads folder: userDir("XDG_DOWNLOAD_DIR"), else home/Downloads.
std::string downloads(const Roots& r = current());

// Installer kinds of Linux, compared with the lower-cased extension:
// "deb", "rpm", "appimage", "flatpakref", "run", and the disk images "iso", "img".
const std::array<const char*, 7>& linuxInstallerExtensions();

// The folders in which removable and external drives are mounted:
// /media/<user>, /run/media/<user> (without a user name, neither), /mnt.
std::vector<std::string> volumeFolders(const Roots& r = current());

// Mount points of the mount table directly in a volumeFolders() folder, in
// the table's order (names beginning with "." left out).
std::vector<std::string> externalVolumes(const Roots& r = current());

// The desktop's list of recently used files, which desktop apps write when
// they open or save a file: dataHome/recently-used.xbel, whether it exists or not.
std::string recentlyUsed(const Roots& r = current());

}  // namespace Places
