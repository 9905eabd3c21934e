// Matching identifiers against the adware families, the test of a job's own
// program, and the findings made of apps, jobs and login items.
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "VantoroKit/Security/Adware.h"

namespace {

const std::string kPcvark = "PCVARK (Advanced Mac Cleaner, Mac Auto Fixer)";

AppBundle app(std::string path, std::string name, std::string id) {
  AppBundle a;
  a.url = std::move(path);
  a.name = std::move(name);
  a.bundleID = std::move(id);
  return a;
}

BackgroundItem job(std::string label, std::optional<std::string> program,
                   std::optional<std::string> listedName = std::nullopt) {
  BackgroundItem j;
  j.plist = "/Library/LaunchAgents/" + label + ".plist";
  j.label = std::move(label);
  j.program = std::move(program);
  j.listedName = std::move(listedName);
  return j;
}

LoginItem login(std::string name, std::optional<std::string> url, std::optional<std::string> bundleID) {
  LoginItem i;
  i.name = std::move(name);
  i.url = std::move(url);
  i.bundleID = std::move(bundleID);
  return i;
}

TEST(Adware, FamilyOfIdentifiers) {
  const struct {
    std::string id;
    std::optional<std::string> family;
  } cases[] = {
      {"com.genieo.engine", "Genieo"},
      {"com.genieo", "Genieo"},              // the prefix itself
      {"COM.Genieo.Helper", "Genieo"},       // case ignored
      {"com.genieology.app", std::nullopt},  // letters, not a dot, after the prefix
      {"com.installmac.agent", "Genieo"},    // the family's second prefix
      {"com.vsearch.daemon", "VSearch"},
      {"com.conduit.loader", "Conduit"},
      {"com.spigot.searchagent", "Spigot"},
      {"com.crossrider.wss", "Crossrider"},
      {"com.pcv.hlpramc", kPcvark},
      {"com.pcvark.mac-auto-fixer", kPcvark},  // through "com.pcvark": "com.pcv" needs a dot next
      {"com.pcvx", std::nullopt},
      {"org.example.genieo", std::nullopt},  // a prefix, not a part
      {"", std::nullopt},
      {"com.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Adware::family(c.id), c.family) << c.id;
}

TEST(Adware, OwnProgramOfAJob) {
  const struct {
    std::string program;
    std::string label;
    bool own;
  } cases[] = {
      {"/bin/sh", "com.genieo.engine", false},  // a shared program
      {"/usr/bin/python3", "com.vsearch.agent", false},
      {"/Users/a/Library/Application Support/com.genieo.engine", "com.spigot.x", true},  // its name has a family
      {"/opt/x/com.spigot.searchagent-helper", "com.spigot.searchagent", true},          // its name holds the label
      {"/opt/x/COM.SPIGOT.SEARCHAGENT", "com.spigot.searchagent", true},                 // case ignored
      {"/Library/Apps/Helper.app/Contents/MacOS/Helper", "com.conduit.helper", false},
      {"relative/com.genieo.engine", "com.genieo.engine", false},  // not absolute
      {"/opt//com.genieo.engine", "com.genieo.engine", false},     // two slashes in a row
      {"/opt/./com.genieo.engine", "com.genieo.engine", false},
      {"/opt/../com.genieo.engine", "com.genieo.engine", false},
      {"/opt/com.genieo.engine/", "com.genieo.engine", false},  // a slash at the end
      {"/", "com.genieo.engine", false},
      {"/com.genieo.engine", "com.genieo.engine", true},
  };
  for (const auto& c : cases) {
    auto got = Adware::ownProgram(c.program, c.label);
    EXPECT_EQ(got.has_value(), c.own) << c.program;
    if (got) {
      EXPECT_EQ(*got, c.program);
    }
  }
}

TEST(Adware, FindingsOfAppsJobsAndLoginItems) {
  const std::vector<AppBundle> apps = {
      app("/Applications/Editor.app", "Editor", "org.example.editor"),
      app("/Applications/Genieo.app", "Genieo", "com.genieo.app"),
      app("/Applications/Mac Auto Fixer.app", "Mac Auto Fixer", "com.pcvark.mac-auto-fixer"),
  };
  const std::vector<BackgroundItem> jobs = {
      job("org.example.sync", "/usr/local/bin/sync"),
      // A shell runs it: only the property list is taken.
      job("com.vsearch.agent", "/bin/sh", "VSearch Agent"),
      // Its program lies inside an app: the app's name, and the program is not its own.
      job("com.conduit.loader", "/Library/Application Support/Conduit/Loader.app/Contents/MacOS/loader"),
      // Its program's name carries the label: it goes too.
      job("com.spigot.searchagent", "/Users/a/Library/Spigot/com.spigot.searchagent"),
      // Nothing but its label.
      job("com.crossrider.wss", std::nullopt),
  };
  const std::vector<LoginItem> logins = {
      login("Genieo", "/Applications/Genieo.app", "com.genieo.app"),  // the app found already
      login("Installer", "/Users/a/Applications/Installer.app", "com.installmac.installer"),
      login("Installer again", "/Users/a/Applications/Installer.app", "com.installmac.installer"),
      login("No file", std::nullopt, "com.genieo.helper"),
      login("No identifier", "/Applications/Other.app", std::nullopt),
      login("Clean", "/Applications/Editor.app", "org.example.editor"),
  };
  const std::vector<Adware::Finding> expected = {
      {"Genieo", "Genieo", {"/Applications/Genieo.app"}, {}},
      {kPcvark, "Mac Auto Fixer", {"/Applications/Mac Auto Fixer.app"}, {}},
      {"VSearch", "VSearch Agent", {"/Library/LaunchAgents/com.vsearch.agent.plist"}, {"com.vsearch.agent"}},
      {"Conduit", "Loader", {"/Library/LaunchAgents/com.conduit.loader.plist"}, {"com.conduit.loader"}},
      {"Spigot",
       "com.spigot.searchagent",
       {"/Library/LaunchAgents/com.spigot.searchagent.plist", "/Users/a/Library/Spigot/com.spigot.searchagent"},
       {"com.spigot.searchagent"}},
      {"Crossrider", "com.crossrider.wss", {"/Library/LaunchAgents/com.crossrider.wss.plist"}, {"com.crossrider.wss"}},
      {"Genieo", "Installer", {"/Users/a/Applications/Installer.app"}, {}},
  };
  EXPECT_EQ(Adware::find(apps, jobs, logins), expected);
  EXPECT_TRUE(Adware::find({}, {}, {}).empty());
}

TEST(Adware, IdentityAndHashing) {
  Adware::Finding f{"Spigot", "Agent", {"/a/x.plist", "/a/x"}, {"com.spigot.x"}};
  EXPECT_EQ(f.id(), "/a/x.plist|/a/x");
  EXPECT_EQ(Adware::Finding{}.id(), "");

  Adware::Finding renamed = f;
  renamed.name = "Other";
  std::unordered_set<Adware::Finding> set = {f, f, renamed};
  EXPECT_EQ(set.size(), 2u);  // equal by all four fields
  std::unordered_set<AdwareSignature> table(Adware::signatures().begin(), Adware::signatures().end());
  EXPECT_EQ(table.size(), 6u);
}

}  // namespace
