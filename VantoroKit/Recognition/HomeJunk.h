// The junk of a home that lies in named places beside the kind rules: the
// cache folders of the user's caches folder, developer tools' caches, apps'
// caches outside it (Electron, Flatpak, Snap), the user's logs, and all of
// these with what JunkKinds finds, as paths. Where each place comes from is
// Places' (the roots, the browsers' folders, the Flatpak apps); which of
// what lies there is junk is decided here.
//
// Stateless; callable from any thread. Links are never followed out of a
// listed folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Files/Places.h"
#include "VantoroKit/Recognition/JunkKinds.h"

namespace HomeJunk {

// The child folders of Places::userCaches(), each a cache (classified by the caller
// like a ~/Library/Caches child), in listing order. Left out: files and
// links; folders that hold secrets rather than cache (keyrings); Vantoro's
// own caches (Paths::isOwnFolderName); folders
// that another row of this table lists (developerCaches(), Places::browserCaches(),
// and folders that hold one of those, such as "mozilla"), so each folder
// is listed once; folders that hold what stays wherever it lies
// (JunkKinds::holdsWhatStays: autosaves, downloads in progress, a mount
// point, anything unreadable, an app's state), of which what inside proves
// is listed instead (JunkKinds::provedParts: files and folders, bounded,
// ticked only when proved cache by what they are). Existing only.
std::vector<JunkKinds::Part> userCacheFolders(const Places::Roots& r = Places::current());

struct DeveloperCache;
// The same, given what developerCaches(r) gave, which it would prove again;
// `measured`: each row measured by the walk that proves it
// (JunkKinds::cacheParts).
std::vector<JunkKinds::Part> userCacheFolders(const Places::Roots& r, const std::vector<DeveloperCache>& developer,
                                              bool measured = false);

// A browser's cache folder, or a part of one.
struct BrowserCache {
  std::string label;  // "<browser's label>", then " · <part>" for a part
  JunkKinds::Part part;
};

// The browsers' cache folders of Places::browserCaches(), each proved as a
// folder of the user's caches folder is (JunkKinds::cacheParts): whole, else
// what in it proves. Existing only. `measured`: a folder taken whole is
// measured by the walk that proves it too.
std::vector<BrowserCache> browserCaches(const Places::Roots& r = Places::current(), bool measured = false);

// The developer row a cache joins: downloaded packages, or another
// developer cache (compilers' and tools' own).
enum class DeveloperRow { packages, other };

struct DeveloperCache {
  std::string manager;  // "pip", "npm", "yarn", "go-build", "cargo", "gradle", "go-mod", "maven", "conda", ...
  std::string path;
  // The developer place of the home folder this one stands beside, whose rule
  // it takes ("Library/pnpm/store"); empty when the manager's name decides.
  std::string beside;
  std::string label;  // "Go module cache"; empty: the manager's name decides the row and label
  DeveloperRow row = DeveloperRow::packages;
  bool selected = true;  // ticked by default
  bool folder = true;    // false for a single file (a conda package archive)
  int64_t bytes = -1;    // a folder's size as du counts it, learnt by the look that proved it
};

// Package managers', toolchains' and build tools' download and build caches,
// one table with the tool's own documented clean command or cache setting for
// each row (HomeJunk.cpp): first the Linux places of the macOS developer places'
// managers (cacheHome/pip, home/.npm/_cacache, cacheHome/yarn,
// cacheHome/go-build, home/.cargo/registry/cache, home/.gradle/caches), then
// Go's module cache, Maven, npx, pnpm, Yarn Berry, pipx, Poetry, Cargo's
// sources and checkouts, ccache, Bun, Dart pub, NuGet, conda (the package
// archives of pkgs, each a file, and its index cache), Julia, Composer,
// RubyGems, CPAN, cpanm, Cabal, Ivy, Coursier, nvm, pyenv, rbenv, asdf,
// SDKMAN!, virtualenv, Pipenv, uv, pre-commit, Deno, vcpkg, Clojure's
// gitlibs, Keras, kubectl, Helm, Terraform, minikube, Ansible Galaxy,
// PlatformIO, the Arduino CLI and ESP-IDF. Never a toolchain or installed
// tool (~/.rustup, ~/go/bin, ~/.pub-cache/bin, ~/.sdkman/candidates), an
// environment (Poetry's virtualenvs, conda's envs and unpacked packages), a
// virtual machine (~/.minikube/machines) or settings and credentials
// (~/.m2/settings.xml, ~/.kube/config). Existing only.
std::vector<DeveloperCache> developerCaches(const Places::Roots& r = Places::current());

struct AppCache {
  std::string name;   // what the cache is classified by, like a ~/Library/Caches child's name
  std::string label;  // "Code · GPUCache"; empty for none
  std::string path;
  int64_t bytes = -1;  // as du counts it, learnt by the look that proved it
};

// Apps' caches outside Places::userCaches(), each wholly a cache, in this order:
// - Electron and other Chromium-based apps' cache folders in their folder of
//   configHome ("Cache", "Code Cache", "GPUCache", "CachedData",
//   "DawnCache", "DawnGraphiteCache", "DawnWebGPUCache", "GrShaderCache",
//   "ShaderCache"), for a folder that holds "GPUCache" or "Code Cache" and
//   is no browser's data folder; never their cookies, local storage or settings;
// - home/.var/app/<id>/cache of each installed Flatpak app (Places::flatpakApps());
//   the app's data and settings beside it are left alone;
// - home/snap/<name>/common/.cache, a Snap app's cache folder;
// - home/.thumbnails, where the freedesktop thumbnail rules kept them before ~/.cache.
// Existing folders only, none that holds what stays (JunkKinds::holdsWhatStays).
std::vector<AppCache> appCaches(const Places::Roots& r = Places::current());

// The user's logs beside ~/Library/Logs, each judged by its head
// (JunkKinds::logsIn, provesLogs: proved, or listed for the user to judge):
// files with a log's own name forms ("*.log" and rotated ones, "log.txt",
// dated "log-2024-01-05") that read as a program's diagnostics in each folder
// of stateHome (none of a folder holding a conversation or notes); dataHome/xorg's "*.log.old" files and the
// "*.log" files of X displays not running now (no root/tmp/.X11-unix/X<n>);
// home/.npm/_logs (a folder, when it proves a logs folder whole); then
// home/.xsession-errors.old (the live .xsession-errors is not). Never
// through a link. Existing only. A folder lists at most kMostParts of its
// logs, the largest, and one unticked row for the rest (Part::more), which
// leaves that folder's other entries to the kind rules.
std::vector<JunkKinds::Part> userLogs(const Places::Roots& r = Places::current());

// What a clean of the row `folder` moves when that row stands for the rest
// of a folder's parts, as JunkKinds::restOf() says, for the named places too:
// a folder of stateHome and xorg's folder give the rest of their logs (as
// userLogs() lists them), a browser's cache the rest of its parts as a
// tool's; npm's logs and a developer tool's cache are rows taken whole
// (std::nullopt), or none when they no longer prove so.
std::optional<std::vector<std::string>> restOf(const Places::Roots& r, const std::string& folder);

// Developer, app, browser and user-cache rows are proved as a kind rule's folder is
// (JunkKinds::holdsWhatStays): reached through no link at any component,
// holding no document, download in progress, mail, save, mount point or
// unreadable entry.
//
// Every cache and log place of a home, in this order: userCacheFolders(),
// browserCaches(), developerCaches(), appCaches(), userLogs(), then what the
// kind rules find in the apps' own folders (JunkKinds::find): what the junk
// scan takes from these rows, for a reader that does not classify them (the
// helper's listing of other accounts' homes), with whether each is proved,
// its size when the proof measured it and the rows that stand for the rest
// of a folder's parts. Existing only.
std::vector<JunkKinds::Part> paths(const Places::Roots& r = Places::current());

}  // namespace HomeJunk
