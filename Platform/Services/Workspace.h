// The desktop's workspace services that the tools use: showing items in the
// file manager, opening folders, and opening links and files in their
// default applications.
//
// Stateless; callable from any thread (each call opens its own bus
// connection). Paths are raw bytes.
//
// Caveats: the file manager is asked over the session bus
// (org.freedesktop.FileManager1); when none answers, the folder is opened with
// xdg-open, which cannot select an item, and which is waited for until it
// ends to learn whether it found something to open the folder with. Without
// a session bus nothing is shown. Linux file managers show no folder as a single file, so no folder is
// a package here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Workspace {

// Shows the items selected in a file-manager window; falls back to opening
// the folder of the first. Returns whether something showed them: false
// without a session bus, with no paths, and when neither a file manager nor
// xdg-open could (none installed). Blocks until the hand-off ends (xdg-open
// may search for seconds): call it off the main thread.
bool reveal(const std::vector<std::string>& paths);

// Opens a folder in a file-manager window. Returns false without a session
// bus or when nothing could open it, as reveal() does.
bool openFolder(const std::string& path);

// Whether xdg-open (xdg-utils), which open() and the file-manager fallback
// hand work to, is on PATH.
bool canOpen();

// Opens `target` in its default application (xdg-open): a URL with a scheme
// ("https://…", "macappstore://…"), or a file by its absolute path. False for
// anything else (a text that xdg-open could take for an option), when
// xdg-open cannot be started, and when it ends with an error (nothing to
// open it with). Blocks until xdg-open ends: call it off the main thread.
bool open(const std::string& target);

// The desktop's settings program and its arguments for a settings pane the
// system's texts name ("com.apple.preference.security?Firewall",
// "com.apple.LoginItems-Settings.extension"): GNOME's gnome-control-center
// with a panel, else KDE's systemsettings with a module, the first found on
// PATH that has a page for that setting. The pane may come as its
// "x-apple.systempreferences:" link. Nothing where neither has one, and
// for a pane Linux has no setting for.
std::optional<std::vector<std::string>> settingsCommand(std::string_view pane);

// Starts that program without waiting for it; false where there is none or
// it cannot be started.
bool openSettings(std::string_view pane);

// Whether the file manager shows this folder as one file: never on Linux.
bool isFilePackage(const std::string& path);

// "file://" followed by the percent-encoded absolute path.
std::string fileUri(const std::string& path);

}  // namespace Workspace
