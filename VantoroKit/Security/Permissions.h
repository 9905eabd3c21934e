// The privacy permissions that the user has granted to other applications and
// tools for six services, read from the user's and the machine's privacy
// databases (SQLite, opened read-only).
//
// Stateless apart from the user database's path, worked out once in a
// thread-safe way; every call opens and closes its own connections, so calls
// may run on any thread. They block; callers keep them off the main thread.
//
// Linux keeps no such databases. What stands in for them there: the
// permissions of Flatpak apps, from the portals' permission store (what the
// user allowed when asked: the camera, the microphone, the location, screen
// casts and screenshots, running in the background) and each installed app's
// static permissions (all devices, the camera among them; the sound server,
// which gives the microphone; GeoClue, which gives the location). Where
// Flatpak is not installed there is nothing to show: read() answers no list
// and the page shows no section.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Apps/Flatpak.h"

struct Permission {
  // The six of the privacy databases, then two that only Flatpak's store keeps.
  enum class Kind { camera, microphone, screen, accessibility, fullDisk, input, location, background };

  Kind kind = Kind::camera;
  std::string client;  // bundle identifier or path, as stored
  bool isPath = false;
  std::string name;                   // what the page shows
  std::optional<std::string> appURL;  // absolute path; absent when no installed app has the identifier

  // "<title>|<client>": one client is listed at most once per kind.
  std::string id() const;
  bool operator==(const Permission&) const = default;

  // The kinds, in the order every list of kinds is walked.
  static const std::array<Kind, 8>& kinds();
  // "Camera", "Microphone", "Screen Recording", "Accessibility",
  // "Full Disk Access", "Input Monitoring", "Location", "Background".
  static const char* title(Kind k);
  // The kind of a title; std::nullopt when it names none.
  static std::optional<Kind> fromTitle(std::string_view title);
  // How the databases name the service ("kTCCServiceCamera"...); empty for
  // the kinds no database keeps.
  static const char* service(Kind k);
  static const char* symbol(Kind k);       // "camera", "mic"...
  static const char* description(Kind k);  // "Can use the camera"...
  static const char* anchor(Kind k);       // "Privacy_Camera"...
};

namespace Permissions {

// One row of a privacy database.
struct Row {
  std::string service;
  std::string client;
  bool isPath = false;   // client_type 1
  bool allowed = false;  // auth_value 2 or 3
  bool operator==(const Row&) const = default;
};

// The machine's database.
inline constexpr const char* kSystemDB = "/Library/Application Support/com.apple.TCC/TCC.db";
// The user's database: the home folder's "Library/Application
// Support/com.apple.TCC/TCC.db", worked out on first use and kept.
const std::string& userDB();

// The rows of one database in its own order; std::nullopt when it cannot be
// opened or its "access" table cannot be queried.
std::optional<std::vector<Row>> rows(const std::string& path);

// An installed application found by bundle identifier.
struct App {
  std::string path;  // where it lives
  std::string name;  // its display name
};

// What Flatpak tells; tests hand in recorded outputs.
struct FlatpakSources {
  bool installed = false;  // the flatpak tool is there
  // The installed apps (identifier, name, installation); nothing when the tool fails.
  std::function<std::optional<std::vector<Flatpak::App>>()> apps;
  // The permission store; nothing without a session bus or a store.
  std::function<std::optional<std::vector<Flatpak::StoreGrant>>()> store;
  // An installed app's static permissions.
  std::function<std::optional<Flatpak::StaticPermissions>(const std::string&)> staticOf;
  // Where an installed app lives (Applications::flatpakFolder); empty when unknown.
  std::function<std::string(const Flatpak::App&)> folder;

  // The flatpak tool on PATH.
  static FlatpakSources current();
};

// Where read() looks; tests point the databases at fixtures.
struct Sources {
  std::string user;
  std::string system = kSystemDB;
  // The installed application with a bundle identifier; nothing when none.
  std::function<std::optional<App>(const std::string&)> application;
  FlatpakSources flatpak;

  // userDB(), kSystemDB, the workspace's lookup and Flatpak.
  static Sources current();
};

// The permissions Flatpak apps hold, each app once per kind: the store's
// grants of the eight kinds' tables ("devices" camera and microphone,
// "location", "screenshot", "screencast" and "remote-desktop" sessions kept
// for later, "background") that allow, and the static permissions of
// installed apps. An app no longer installed keeps its identifier as its
// name and has no URL. Unsorted; std::nullopt where Flatpak is not installed.
std::optional<std::vector<Permission>> flatpakGrants(const FlatpakSources& s);

// The grants in force of both databases, user's first, Apple's own clients
// hidden, each client once per kind, then those of Flatpak apps, sorted by
// name (localised, ignoring case, stable). std::nullopt only when neither
// database could be read and Flatpak is not installed.
std::optional<std::vector<Permission>> read(const Sources& s = Sources::current());

}  // namespace Permissions
