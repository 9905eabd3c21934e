// Browser extensions: profile folders built in a temporary home (the macOS
// folders under "Library/Application Support" and the Linux ones), manifests
// and message catalogues, Firefox's add-on lists, and pluginkit's recorded
// output through a stand-in tool.
#include "VantoroKit/Security/BrowserExtensions.h"

#include <gtest/gtest.h>

#include "tests/VantoroKit/Security/SecurityTools.h"

namespace {

using securitytools::fixture;
using testenv::writeFile;

// Chromium names an extension's folder by an id of 32 letters from a to p, so these three have the
// shape a scan accepts.
const std::string kIdA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kIdB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const std::string kIdC = "cccccccccccccccccccccccccccccccc";

// Joins the pieces without escaping, so the arguments must hold no quotes or backslashes of their
// own. `extra` lands right after the version's closing quote and has to bring its own leading
// comma, as in `, "default_locale": "fr"`.
std::string manifest(const std::string& name, const std::string& version = "1.0", const std::string& extra = "") {
  return "{\"name\": \"" + name + "\", \"version\": \"" + version + "\"" + extra + "}";
}

// Keeps the temporary home and the tool folder in one object, which a test has to hold for as long
// as it scans paths from either.
struct BrowserWorld {
  testenv::TempHome home;
  testenv::TempDir tools;
  BrowserExtensions::Sources sources() const {
    BrowserExtensions::Sources s;
    s.home = home.path();
    s.pluginkit = tools / "missing";
    s.places = Places::current();
    return s;
  }
  std::string support(const std::string& rel) const { return home / ("Library/Application Support/" + rel); }
};

// Flattens each entry to `id()=name@version`, so one comparison of vectors checks order, identity,
// name and version together. The id joins browser, profile and extension id with bars. The folder
// is not part of the text and needs its own check.
std::vector<std::string> ids(const std::vector<BrowserExtension>& list) {
  std::vector<std::string> out;
  for (const BrowserExtension& e : list) out.push_back(e.id() + "=" + e.name + "@" + e.version);
  return out;
}

TEST(BrowserExtensions, ChromiumProfilesAndTheNewestVersion) {
  BrowserWorld w;
  const std::string chrome = w.support("Google/Chrome");
  writeFile(chrome + "/Default/Extensions/" + kIdA + "/1.9.0_0/manifest.json", manifest("Old", "1.9.0"));
  writeFile(chrome + "/Default/Extensions/" + kIdA + "/1.10.0_0/manifest.json", manifest("Reader", "1.10.0"));
  // Newest by name, but without a manifest: never chosen.
  std::filesystem::create_directories(chrome + "/Default/Extensions/" + kIdA + "/2.0.0_0");
  // `Temp` does not have the shape of an extension id, so even a valid manifest below it gives no
  // row.
  writeFile(chrome + "/Default/Extensions/Temp/1.0/manifest.json", manifest("Temporary"));
  writeFile(chrome + "/Profile 2/Extensions/" + kIdB + "/3_0/manifest.json", manifest("beta tool", "3"));
  // `Guest Profile` is neither `Default` nor of the form `Profile 2`, so its extension stays out
  // of the list. The `Extensions` folder directly under the browser's folder, written next, does
  // count and gets an empty profile: `Chrome||ccc…`.
  writeFile(chrome + "/Guest Profile/Extensions/" + kIdC + "/1/manifest.json", manifest("Guest"));
  writeFile(chrome + "/Extensions/" + kIdC + "/1/manifest.json", manifest("Root one"));
  // Unreadable or nameless manifests skip their extension.
  writeFile(chrome + "/Profile 3/Extensions/" + kIdA + "/1/manifest.json", "[1, 2]");
  // Valid JSON, but the name is a number, so there is nothing to show for this extension.
  writeFile(chrome + "/Profile 3/Extensions/" + kIdB + "/1/manifest.json", "{\"name\": 7}");
  writeFile(chrome + "/Profile 3/Extensions/" + kIdC + "/1/manifest.json", "{\"name\": \"cut");
  // Here `manifest.json` is itself a directory and cannot be read as a file. Version 1 beside it
  // is cut short, so the extension gives no row whichever version is tried.
  std::filesystem::create_directories(chrome + "/Profile 3/Extensions/" + kIdC + "/2/manifest.json");
  // Arc keeps its profiles one level deeper, under `User Data`. The empty version here and the
  // absent one in Brave's manifest both end as nothing after the `@`: a missing version does not
  // drop an extension.
  writeFile(w.support("Arc/User Data/Default/Extensions/") + kIdA + "/1/manifest.json", manifest("Zed", ""));
  writeFile(w.support("BraveSoftware/Brave-Browser/Default/Extensions/") + kIdA + "/1/manifest.json",
            "{\"name\": \"Shield\"}");

  const auto got = BrowserExtensions::scan(w.sources());
  // Browsers come in the order Arc, Brave, Chrome, and within Chrome the rows go by name with case
  // ignored: a plain byte comparison would put "Reader" and "Root one" ahead of "beta tool".
  EXPECT_EQ(ids(got), (std::vector<std::string>{
                          "Arc|Default|" + kIdA + "=Zed@",
                          "Brave|Default|" + kIdA + "=Shield@",
                          "Chrome|Profile 2|" + kIdB + "=beta tool@3",
                          "Chrome|Default|" + kIdA + "=Reader@1.10.0",
                          "Chrome||" + kIdC + "=Root one@1.0",
                      }));
  // The folder is the one named by the id, not the version folder inside it whose manifest was
  // read.
  EXPECT_EQ(got[3].folder, chrome + "/Default/Extensions/" + kIdA);
  EXPECT_EQ(got[4].folder, chrome + "/Extensions/" + kIdC);
}

TEST(BrowserExtensions, LocalisedNames) {
  testenv::TempDir dir;
  const std::string v = dir / "1.0";
  // Two keys match `appName` once case is ignored. The expected name is "Ad Guard", so the first
  // match wins, even over the key spelled exactly as asked.
  writeFile(v + "/_locales/en/messages.json",
            "{\"other\": {\"message\": \"No\"}, \"APPNAME\": {\"message\": \"Ad Guard\"}, "
            "\"appName\": {\"message\": \"Second\"}}");
  writeFile(v + "/_locales/fr/messages.json", "{\"appName\": {\"message\": \"Garde\"}}");
  writeFile(v + "/_locales/de/messages.json", "{\"appName\": \"not an object\"}");
  // This key exists only under `en_US`, and the manifest asking for it names no default locale, so
  // getting "American" shows that `en_US` is searched as a fallback too.
  writeFile(v + "/_locales/en_US/messages.json", "{\"only_us\": {\"message\": \"American\"}}");
  // A name that cannot be resolved is kept as written. `__MSG_missing__` has no entry in the
  // catalogues, and `__MSG_appName_` ends in one underscore instead of two, so it is not a
  // placeholder.
  const struct {
    std::string manifest;
    std::string name;
  } cases[] = {
      // A default locale without a catalogue falls to "en"; the key matches in any case.
      {manifest("__MSG_appName__", "1", ", \"default_locale\": \"pt_BR\""), "Ad Guard"},
      {manifest("__MSG_appName__", "1", ", \"default_locale\": \"fr\""), "Garde"},
      // A member that is no object gives nothing in its locale; the next one is tried.
      {manifest("__MSG_appName__", "1", ", \"default_locale\": \"de\""), "Ad Guard"},
      {manifest("__MSG_only_us__"), "American"},
      {manifest("__MSG_missing__"), "__MSG_missing__"},
      {manifest("__MSG_appName_"), "__MSG_appName_"},
      {manifest("Plain"), "Plain"},
  };
  for (const auto& c : cases) {
    // Each case overwrites the manifest in the same version folder, while the catalogues written
    // above stay in place for all of them.
    writeFile(v + "/manifest.json", c.manifest);
    auto got = BrowserExtensions::chromiumManifest(v);
    ASSERT_TRUE(got) << c.manifest;
    EXPECT_EQ(got->name, c.name) << c.manifest;
  }
  // A version that is not a string reads as empty and the manifest still counts, whereas a folder
  // without a manifest gives no value at all.
  writeFile(v + "/manifest.json", "{\"name\": \"n\", \"version\": 2}");
  EXPECT_EQ(BrowserExtensions::chromiumManifest(v), (BrowserExtensions::Manifest{"n", ""}));
  EXPECT_EQ(BrowserExtensions::chromiumManifest(dir / "missing"), std::nullopt);
}

TEST(BrowserExtensions, FirefoxProfileAddOns) {
  testenv::TempDir profiles;
  // An entry is kept when it is an object with a string id, type `extension` and location
  // `app-profile`. Of the seven entries here, the first two pass; the others fail on location,
  // type, id or not being an object.
  writeFile(profiles / "ab12.default-release/extensions.json", R"({"schemaVersion": 35, "addons": [
    {"id": "blocker@example.org", "type": "extension", "location": "app-profile", "version": "1.5",
     "defaultLocale": {"name": "Blocker"}},
    {"id": "noname@example.org", "type": "extension", "location": "app-profile"},
    {"id": "builtin@mozilla.org", "type": "extension", "location": "app-builtin", "defaultLocale": {"name": "B"}},
    {"id": "system@mozilla.org", "type": "extension", "location": "app-system-defaults"},
    {"id": "theme@example.org", "type": "theme", "location": "app-profile"},
    {"id": 12, "type": "extension", "location": "app-profile"},
    "not an object"
  ]})");
  // `addons` is an object instead of an array here, and the next file is cut short. Either one
  // adds nothing and must not stop the first profile from being read.
  writeFile(profiles / "cd34.other/extensions.json", R"({"addons": {"id": "x"}})");
  writeFile(profiles / "ef56.broken/extensions.json", "{\"addons\": [");
  // A plain file among the profile folders, which the walk has to step over.
  writeFile(profiles / "profiles.ini", "[General]\n");
  const auto got = BrowserExtensions::firefox(profiles.path());
  ASSERT_EQ(got.size(), 2u);
  // The folder is the profile's `extensions` directory. The test never creates it, so the path is
  // put together without needing to exist.
  EXPECT_EQ(got[0], (BrowserExtension{"Firefox", "ab12.default-release", "blocker@example.org", "Blocker", "1.5",
                                      profiles / "ab12.default-release/extensions"}));
  // Without a `defaultLocale` name the add-on's id serves as its name, and a missing version is
  // empty.
  EXPECT_EQ(got[1].name, "noname@example.org");
  EXPECT_EQ(got[1].version, "");
}

TEST(BrowserExtensions, PluginKitRecords) {
  const auto got = BrowserExtensions::parsePluginKit(fixture("pluginkit-web-extension.txt"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (BrowserExtension{"Safari", "", "com.example.Blocker.Extension", "Blocker", "2.1.0",
                                      "/Applications/Blocker.app/Contents/PlugIns/Blocker Extension.appex"}));
  // A record without a display name takes its identifier as the name.
  EXPECT_EQ(got[1].extID, "com.example.NoName");
  EXPECT_EQ(got[1].name, "com.example.NoName");
  EXPECT_EQ(got[1].version, "1.0");
  EXPECT_TRUE(BrowserExtensions::parsePluginKit("").empty());
  // Nothing stands before the parenthesis, so there is no identifier, and the path on the
  // following line has no record to belong to.
  EXPECT_TRUE(BrowserExtensions::parsePluginKit("(1)\n Path = /x\n").empty());

  // Each point asked once, in order; the same plug-in under two points is listed twice.
  testenv::TempDir tools;
  BrowserExtensions::Sources s;
  s.pluginkit = securitytools::tool(tools, "pluginkit", "+ org.example.Both(1)\n Path = /Applications/Both.appex\n");
  EXPECT_EQ(BrowserExtensions::safari(s).size(), 3u);
  EXPECT_EQ(securitytools::calls(tools),
            "pluginkit -mAvvv -p com.apple.Safari.web-extension\n"
            "pluginkit -mAvvv -p com.apple.Safari.extension\n"
            "pluginkit -mAvvv -p com.apple.Safari.content-blocker\n");
}

TEST(BrowserExtensions, WholeScanInBrowserOrderWithLinuxProfiles) {
  BrowserWorld w;
  // Chrome gets a Linux profile here and a macOS one below. Both roots are scanned whatever the
  // platform, and their rows merge under one browser.
  writeFile(w.home / (".config/google-chrome/Default/Extensions/" + kIdB + "/1/manifest.json"), manifest("Linux one"));
  writeFile(w.home / (".config/BraveSoftware/Brave-Browser/Profile 1/Extensions/" + kIdC + "/1/manifest.json"),
            manifest("Brave linux"));
  writeFile(w.support("Google/Chrome/Default/Extensions/") + kIdA + "/1/manifest.json", manifest("alpha"));
  writeFile(w.home / ".mozilla/firefox/x.default/extensions.json",
            R"({"addons": [{"id": "fx@example.org", "type": "extension", "location": "app-profile"}]})");
  writeFile(w.support("Firefox/Profiles/y.default/extensions.json"),
            R"({"addons": [{"id": "mac@example.org", "type": "extension", "location": "app-profile",
                            "defaultLocale": {"name": "Mac"}}]})");
  auto s = w.sources();
  // Replaces the missing tool from `sources()`, so this scan reaches Safari too.
  s.pluginkit = securitytools::tool(w.tools, "pluginkit",
                                    "+ org.example.S(1)\n Path = /Applications/S.appex\n"
                                    " Display Name = safe\n");
  std::vector<std::string> order;
  for (const BrowserExtension& e : BrowserExtensions::scan(s)) order.push_back(e.browser + ":" + e.name);
  EXPECT_EQ(order,
            (std::vector<std::string>{"Brave:Brave linux", "Chrome:alpha", "Chrome:Linux one", "Firefox:fx@example.org",
                                      "Firefox:Mac", "Safari:safe", "Safari:safe", "Safari:safe"}));
}

}  // namespace
