// The extensions installed in the user's browsers: the Chromium family from
// their profile folders and manifests, Firefox from each profile's add-on
// list, Safari from the plug-in registry (pluginkit). Nothing is changed.
//
// Stateless; scan() reads many small files and runs pluginkit three times,
// so callers keep it off the main thread. Any thread.
//
// On Linux the same browsers keep their profiles in the config folder
// (Places::browserDataFolders()) and Firefox in ~/.mozilla/firefox; those are
// read by the same rules as their macOS folders.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Files/Places.h"

struct BrowserExtension {
  std::string browser;  // a name of the Chromium table, "Firefox" or "Safari"
  std::string profile;  // the profile folder's name; empty for a browser's own folder and for Safari
  std::string extID;    // folder name (Chromium), add-on id (Firefox), plug-in identifier (Safari)
  std::string name;
  std::string version;  // empty when unknown
  std::string folder;   // absolute path of where the extension lives
  // browser|profile|extID
  std::string id() const { return browser + "|" + profile + "|" + extID; }
  bool operator==(const BrowserExtension&) const = default;
};

namespace BrowserExtensions {

struct ChromiumBrowser {
  const char* browser;  // display name
  const char* folder;   // under the home folder's "Library/Application Support"
};
// Chrome, Chrome Beta, Brave, Edge, Arc, Vivaldi, Opera, Chromium, in that order.
const std::array<ChromiumBrowser, 8>& chromium();

// The Safari extension points, in the order they are asked for.
const std::array<const char*, 3>& safariPoints();

// Where scan() looks; tests point any part at a fixture or a stand-in tool.
struct Sources {
  std::string home;  // holds "Library/Application Support"
  std::string pluginkit = "/usr/bin/pluginkit";
  double timeout = 60;   // seconds each pluginkit run may take
  Places::Roots places;  // the Linux places

  // FS::home(), the real pluginkit and the current Linux places.
  static Sources current();
};

// Every extension found, sorted by browser, then by name ignoring case
// (a stable sort). Missing or unreadable folders and files add nothing.
std::vector<BrowserExtension> scan(const Sources& s = Sources::current());

struct Manifest {
  std::string name;     // localised when it names a message that can be found
  std::string version;  // empty when the manifest has none
  bool operator==(const Manifest&) const = default;
};
// The name and version from "manifest.json" of a Chromium extension's version
// folder; std::nullopt when it is unreadable, not a JSON object or has no
// text "name".
std::optional<Manifest> chromiumManifest(const std::string& versionFolder);

// The extensions installed in the profiles of a Firefox "Profiles" folder.
std::vector<BrowserExtension> firefox(const std::string& profiles);

// The Safari extensions that pluginkit lists for the three points.
std::vector<BrowserExtension> safari(const Sources& s = Sources::current());

// The Safari records of one "pluginkit -mAvvv -p <point>" output; records
// without a path, or under "/System/", are dropped.
std::vector<BrowserExtension> parsePluginKit(std::string_view output);

}  // namespace BrowserExtensions
