// Locations of the user's and the application's own folders.
//
// macOS names these places by role (home, caches, application support, the
// application-group container); on Linux they are the XDG folders. Each value
// is read from the environment on every call, so tests can point HOME and the
// XDG variables at a temporary folder. Callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace Paths {

// The current user's home folder: $HOME, else the user database's entry.
std::string home();

// The user's caches folder ($XDG_CACHE_HOME, else ~/.cache). Callers append "Vantoro".
std::string caches();

// Whether a folder of this name in a caches folder (~/.cache, ~/Library/Caches)
// or an app's data or settings folder is Vantoro's own: "Vantoro" (the file
// index, the hash cache, and the compiled QML that Qt keeps for the app and
// the widget, which share that application name), the bundle identifier with
// its ".agent", ".helper" and ".Widget" programs, and the programs' file
// names ("vantoro-agent": Qt's cache name for a program that sets none).
// Exact, case-sensitive. Vantoro's caches are never junk: removing them only
// makes the next index build and duplicate search slow.
bool isOwnFolderName(std::string_view name);

// The application-support folder of Vantoro: $XDG_DATA_HOME/Vantoro (else ~/.local/share/Vantoro).
std::string applicationSupport();

// The folder of the settings domains: $XDG_CONFIG_HOME/Vantoro (else ~/.config/Vantoro).
std::string settings();

// The shared container of an application group: $XDG_DATA_HOME/group/<group>.
std::string groupContainer(const std::string& group);

// Vantoro's own folder of caches: caches() + "/Vantoro".
std::string ownCaches();

// Creates `folder` (one of Vantoro's own folders: applicationSupport(),
// ownCaches(), settings(), a group container, or a folder in one) with its
// missing parents, each 0700 as the XDG base directories ask of folders they
// make: what they hold (paths of the user's files, what was cleaned) is the
// user's alone. The own folder that `folder` lies in is tightened to 0700
// when an older version left it open to others. 0 or the errno.
int makePrivateFolder(const std::string& folder);

// The system's temporary folder: $TMPDIR when it is an absolute path, else "/tmp".
std::string temporary();

// The home folder that the user database records for the current user; empty when it has none.
std::string userDatabaseHome();

// Root-owned folder of the helper daemon's own files.
inline constexpr const char* helperStateDir = "/var/lib/vantoro";

}  // namespace Paths
