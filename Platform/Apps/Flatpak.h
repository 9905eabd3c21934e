// Flatpak apps: the installed ones, their updates, the running ones, and
// removing or updating one, all through the "flatpak" command-line tool
// found on PATH.
//
// Stands in, beside the ".app" bundles, for the applications a person
// installs without the package manager. Differences: an app's size is the
// tool's rounded figure ("74.7 MB"), not a walk; a system-wide app is removed
// or updated by the tool itself, which asks for authorisation through polkit
// (nothing of ours runs as root). A machine without the tool has no Flatpak
// apps, no updates and none running: every call then answers "nothing".
//
// Stateless; callable from any thread. The calls that run the tool block
// their caller until it ends, so callers keep them off the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Flatpak {

// Fields start empty, so a designated initializer may name only some.
struct App {
  std::string identifier{};    // "org.example.Editor"
  std::string name{};          // the app's name, else its identifier
  std::string version{};       // may be empty
  std::string origin{};        // the remote it came from
  std::string installation{};  // "user", "system" or another installation's name
  int64_t size = 0;            // installed bytes as the tool rounds them; 0 when unknown
};

struct Update {
  std::string identifier;
  std::string version;  // the newer version; may be empty
  std::string origin;
};

// What a removal or an update said.
struct Outcome {
  bool ok = false;
  std::string message;  // on failure: the tool's last line ("error: " dropped), else a general line
};

// The tool on PATH; std::nullopt when there is none.
std::optional<std::string> tool();

// ---- asking the tool

// "flatpak list --app --columns=application,name,version,origin,installation,size";
// std::nullopt without the tool or when it fails.
std::optional<std::vector<App>> installed();

// "flatpak remote-ls --updates --app --columns=application,version,origin";
// std::nullopt without the tool or when it fails (offline, for one).
std::optional<std::vector<Update>> updates();

// The identifiers of the running apps ("flatpak ps --columns=application");
// empty without the tool.
std::set<std::string> running();

// "flatpak uninstall --user|--system|--installation=NAME --noninteractive <id>".
// REQUIRES: app.identifier passes isSafeIdentifier() (else refused without running anything).
Outcome uninstall(const App& app);

// "flatpak update ... --noninteractive <id>" in the app's installation.
Outcome update(const App& app);

// ---- permissions: what the portals' permission store granted each app (the
// camera, the location, running in the background...), and what an app's
// own manifest grants it without asking

struct StoreGrant {
  std::string table;                     // "devices", "location", "background"...
  std::string object;                    // "camera", "location", "background"...
  std::string app;                       // the app's identifier
  std::vector<std::string> permissions;  // "yes", "no", "EXACT"...
  bool operator==(const StoreGrant&) const = default;
};

// "flatpak permission-list": every row of the store; std::nullopt without
// the tool or when it fails (no session bus, no permission store).
std::optional<std::vector<StoreGrant>> permissionStore();

// What an app's static permissions give it (`flatpak info --show-permissions`).
struct StaticPermissions {
  bool allDevices = false;  // "devices=all": the camera among them
  bool pulseaudio = false;  // "sockets=pulseaudio": the microphone too
  bool location = false;    // talks to GeoClue on the system bus
  bool operator==(const StaticPermissions&) const = default;
};

// std::nullopt without the tool, when it fails, or for an identifier that
// is not isSafeIdentifier().
std::optional<StaticPermissions> staticPermissions(const std::string& identifier);

// ---- reading the tool's output (no header: the tool prints none into a pipe)

// The rows of "flatpak permission-list": table, object, app, permissions
// (comma-separated), data; rows without an app (an object no app holds) are
// left out.
std::vector<StoreGrant> parsePermissionList(std::string_view text);

// The key file "flatpak info --show-permissions" prints; a "!" before a
// value takes it back.
StaticPermissions parseStaticPermissions(std::string_view text);

std::vector<App> parseInstalled(std::string_view text);
std::vector<Update> parseUpdates(std::string_view text);
std::set<std::string> parseRunning(std::string_view text);

// "74.7 MB", "1.2 GB", "512 bytes", "3.0 kB" (SI, as GLib formats them; a
// no-break space counts as a space) in bytes; 0 when it is none of these or
// more than an int64_t holds.
int64_t parseSize(std::string_view text);

// Whether an identifier is a Flatpak application id that can never pass
// for an option or a path: two or more dot-separated parts of letters,
// digits, "_" and "-" (the last part may hold "-"), the first not beginning
// with a digit or "-".
bool isSafeIdentifier(std::string_view id);

// The installation's option: "--user", "--system" or "--installation=NAME".
std::string installationOption(const std::string& installation);

// The one line shown for a failed run: the last non-empty line of `output`
// (Text::lastLine) without a leading "error: " or "Error: ", at most 200
// bytes of valid UTF-8; `fallback` when the tool printed nothing.
std::string failureLine(std::string_view output, const std::string& fallback);

}  // namespace Flatpak
