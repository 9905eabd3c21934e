/*
 * Collects browser extensions into one flat list. scan() walks the Chromium profile folders, the
 * Firefox add-on lists and the output of pluginkit in turn, appends what each pass finds and sorts
 * the whole at the end. Every JSON file goes through object() and every string member through
 * text(), so a missing, oversized or malformed file, or a member of the wrong type, becomes
 * std::nullopt and costs at most the extension or profile it belongs to. The passes share no
 * state: each gets its folders, tool and timeout from Sources or as plain arguments.
 */
#include "VantoroKit/Security/BrowserExtensions.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "Platform/Files/Files.h"
#include "Platform/Text/Text.h"
#include "PlimsekKit/Shell.h"
#include "PlimsekKit/Versions.h"
#include "VantoroKit/Core/FS.h"

namespace BrowserExtensions {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Manifests, message catalogues and add-on lists are far smaller; a file
// beyond this is not one of them and is left unread.
constexpr size_t kMaxJson = 16 << 20;

struct Entry {
  std::string name;
  std::string path;
};

// The immediate entries of a folder in listing order; none when it cannot be listed.
std::vector<Entry> list(const std::string& folder) {
  std::vector<Entry> out;
  std::error_code ec;
  // A failure to open the folder or to step on sets ec and ends the loop, so the entries read
  // before a failed step are still returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back({it->path().filename().string(), it->path().string()});
  return out;
}

// A JSON object read from a file; only regular files are opened, so a
// FIFO in an extension's folder cannot stall the scan.
std::optional<json> object(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kMaxJson) return std::nullopt;
  // One byte more than the file holds tells a file that grew meanwhile.
  Files::ReadResult r = Files::readHead(path, static_cast<size_t>(size) + 1);
  // A file that stood exactly at the limit and then grew can come back one byte longer than
  // kMaxJson, and is refused here. The parse that follows runs with exceptions turned off: broken
  // JSON yields a discarded value, which is no object and so is dropped by the next check.
  if (r.error != 0 || r.data.size() > kMaxJson) return std::nullopt;
  json doc = json::parse(r.data, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  return doc;
}

// A member that exists but is not a string counts as missing, so callers need no type check before
// they use value_or() or compare the result.
std::optional<std::string> text(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The extensions of one Chromium browser's root folder.
void chromiumBrowser(const std::string& browser, const std::string& root, std::vector<BrowserExtension>& out) {
  std::vector<Entry> profiles;
  for (Entry& e : list(root))
    if (e.name == "Default" || e.name.starts_with("Profile ")) profiles.push_back(std::move(e));
  // The browser's own folder holds extensions too in some installs; it has no profile name.
  if (Files::exists(root + "/Extensions")) profiles.push_back({"", root});

  // A profile's name is empty only for the browser's own folder, and that empty name goes into the
  // record and its id().
  for (const Entry& profile : profiles) {
    for (const Entry& ext : list(profile.path + "/Extensions")) {
      // Extension folders are named by a 32-letter identifier; anything else
      // there is the browser's temporary work.
      if (ext.name.size() != 32) continue;
      std::optional<Entry> newest;
      for (Entry& version : list(ext.path)) {
        // A version folder without a manifest is passed over, so it cannot hide a complete one
        // beside it. Of two versions that compare equal the first listed stays.
        if (!Files::exists(version.path + "/manifest.json")) continue;
        if (!newest || Versions::compare(newest->name, version.name) == Versions::Order::ascending)
          newest = std::move(version);
      }
      if (!newest) continue;
      // Only the chosen version is read. When its manifest gives no name the extension is left
      // out, without a second try at an older version.
      auto manifest = chromiumManifest(newest->path);
      if (!manifest) continue;
      // The record keeps the extension's folder, which holds all its versions, and not the version
      // folder the manifest came from.
      out.push_back({browser, profile.name, ext.name, manifest->name, manifest->version, ext.path});
    }
  }
}

}  // namespace

// The table is a static constant, so the reference stays valid for the whole run. Folders are
// joined behind a "/" and must not begin with one. The browser label is the first part of
// BrowserExtension::id(), so renaming a label changes the ids of that browser's extensions.
const std::array<ChromiumBrowser, 8>& chromium() {
  static constexpr std::array<ChromiumBrowser, 8> table{{
      {"Chrome", "Google/Chrome"},
      {"Chrome Beta", "Google/Chrome Beta"},
      {"Brave", "BraveSoftware/Brave-Browser"},
      {"Edge", "Microsoft Edge"},
      {"Arc", "Arc/User Data"},
      {"Vivaldi", "Vivaldi"},
      {"Opera", "com.operasoftware.Opera"},
      {"Chromium", "Chromium"},
  }};
  return table;
}

// safari() starts pluginkit once for each point, one after the other. With the default timeout of
// 60 seconds the three runs can take up to 180 seconds together.
const std::array<const char*, 3>& safariPoints() {
  static constexpr std::array<const char*, 3> points{"com.apple.Safari.web-extension", "com.apple.Safari.extension",
                                                     "com.apple.Safari.content-blocker"};
  return points;
}

// Only the home folder and the Linux places are looked up; the tool's path and the timeout keep
// the defaults of the struct.
Sources Sources::current() {
  Sources s;
  s.home = FS::home();
  s.places = Places::current();
  return s;
}

std::optional<Manifest> chromiumManifest(const std::string& versionFolder) {
  auto manifest = object(versionFolder + "/manifest.json");
  if (!manifest) return std::nullopt;
  auto name = text(*manifest, "name");
  if (!name) return std::nullopt;
  if (name->size() >= 7 && name->starts_with("__MSG_") && name->ends_with("__")) {
    // Takes off the six characters of "__MSG_" and the two of the closing "__": "__MSG_appName__"
    // has 15, so 7 are kept from position 6, giving "appname" in lower case. At seven characters
    // the two marks overlap, and the key is left empty instead of letting the length wrap below
    // zero.
    const std::string key = name->size() >= 8 ? Text::lowercased(name->substr(6, name->size() - 8)) : std::string();
    bool found = false;
    // The manifest's own default locale is tried first, then the two English ones. A locale whose
    // catalogue is missing, lacks the key or has no text "message" for it passes the search on to
    // the next.
    for (const std::string& locale :
         {text(*manifest, "default_locale").value_or("en"), std::string("en"), std::string("en_US")}) {
      auto messages = object(versionFolder + "/_locales/" + locale + "/messages.json");
      if (!messages) continue;
      // A walk over all members instead of a lookup, because the key is compared in lower case
      // while the catalogue may spell it in any case.
      for (auto it = messages->begin(); it != messages->end(); ++it) {
        if (Text::lowercased(it.key()) != key) continue;
        if (it->is_object())
          if (auto message = text(*it, "message")) {
            *name = *message;
            found = true;
          }
        break;  // only the first member of that key counts
      }
      if (found) break;
    }
  }
  // When no catalogue had the message, the name is still the raw "__MSG_…__" text; the extension
  // is listed under that instead of being lost.
  return Manifest{*name, text(*manifest, "version").value_or("")};
}

std::vector<BrowserExtension> firefox(const std::string& profiles) {
  std::vector<BrowserExtension> out;
  for (const Entry& profile : list(profiles)) {
    auto doc = object(profile.path + "/extensions.json");
    if (!doc) continue;
    auto addons = doc->find("addons");
    if (addons == doc->end() || !addons->is_array()) continue;
    // A "type" or "location" that is missing or not text reads as std::nullopt, which differs from
    // every string, so such an entry is skipped like a foreign one.
    for (const json& addon : *addons) {
      if (!addon.is_object()) continue;
      // Only add-ons the user installed into the profile; built-in and system
      // locations hold the browser's own.
      if (text(addon, "type") != "extension" || text(addon, "location") != "app-profile") continue;
      auto id = text(addon, "id");
      if (!id) continue;
      // The id stands in for the name until the add-on's default locale supplies one.
      std::string name = *id;
      if (auto locale = addon.find("defaultLocale"); locale != addon.end() && locale->is_object())
        if (auto n = text(*locale, "name")) name = *n;
      out.push_back(
          {"Firefox", profile.name, *id, name, text(addon, "version").value_or(""), profile.path + "/extensions"});
    }
  }
  return out;
}

// A small state machine over the lines. A header such as "+    com.example.reader(1.2)" closes the
// record before it and opens a new one with identifier "com.example.reader" and version "1.2"; the
// "Path = " and "Display Name = " lines after it fill that record in.
std::vector<BrowserExtension> parsePluginKit(std::string_view output) {
  std::vector<BrowserExtension> out;
  std::string identifier, version, displayName, path;
  auto finish = [&] {
    if (identifier.empty() || path.empty()) return;
    out.push_back({"Safari", "", identifier, displayName.empty() ? identifier : displayName, version, path});
  };
  auto trim = [](std::string_view s, std::string_view set) {
    const size_t b = s.find_first_not_of(set);
    if (b == std::string_view::npos) return std::string_view();
    return s.substr(b, s.find_last_not_of(set) - b + 1);
  };
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = trim(output.substr(start, end - start), " \t");
    start = end + 1;
    if (line.empty()) continue;
    // Tested before the header form, so a value that ends in a bracket, as in "Display Name =
    // Reader (beta)", is not taken for a new record.
    if (const size_t eq = line.find(" = "); eq != std::string_view::npos) {
      const std::string_view key = line.substr(0, eq), value = line.substr(eq + 3);
      if (key == "Path")
        path = value;
      else if (key == "Display Name")
        displayName = value;
    } else if (line.back() == ')' && line.find('(') != std::string_view::npos) {
      finish();
      const size_t open = line.rfind('(');
      identifier = trim(line.substr(0, open), "+-!= ");
      version = line.substr(open + 1, line.size() - open - 2);
      displayName.clear();
      path.clear();
    }
  }
  // No header follows the last record, so it has to be closed here.
  finish();
  std::erase_if(out, [](const BrowserExtension& e) { return e.folder.starts_with("/System/"); });
  return out;
}

std::vector<BrowserExtension> safari(const Sources& s) {
  std::vector<BrowserExtension> out;
  for (const char* point : safariPoints()) {
    auto found = parsePluginKit(Shell::run(s.pluginkit, {"-mAvvv", "-p", point}, false, s.timeout));
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

std::vector<BrowserExtension> scan(const Sources& s) {
  std::vector<BrowserExtension> out;
  const std::string base = s.home + "/Library/Application Support";
  for (const ChromiumBrowser& b : chromium()) chromiumBrowser(b.browser, base + "/" + b.folder, out);
  // The same browsers' profile folders where Linux keeps them.
  for (const Places::BrowserData& b : Places::browserDataFolders(s.places)) chromiumBrowser(b.label, b.path, out);
  auto mozilla = firefox(base + "/Firefox/Profiles");
  out.insert(out.end(), mozilla.begin(), mozilla.end());
  auto linuxFirefox = firefox(Places::firefoxProfiles(s.places));
  out.insert(out.end(), linuxFirefox.begin(), linuxFirefox.end());
  auto apple = safari(s);
  out.insert(out.end(), apple.begin(), apple.end());
  // Browser names are compared byte by byte, so the result does not follow the table's order:
  // "Brave" comes before "Chrome". Extensions with equal names keep the order in which the passes
  // found them.
  std::stable_sort(out.begin(), out.end(), [](const BrowserExtension& a, const BrowserExtension& b) {
    if (a.browser != b.browser) return a.browser < b.browser;
    return Text::lowercased(a.name) < Text::lowercased(b.name);
  });
  return out;
}

}  // namespace BrowserExtensions
