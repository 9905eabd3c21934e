// The app the update tests install over: Editor 2.0, installed with a file
// saying "old", and Editor 2.1 as archive entries with a file saying "new".
// Either may carry a team for the fake code signing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "VantoroKit/Updates/AppBundles.h"
#include "tests/TestEnv.h"
#include "tests/VantoroKit/Updates/AppsTree.h"
#include "tests/VantoroKit/Updates/ArchiveMaker.h"
#include "tests/VantoroKit/Updates/FakeCodeSigning.h"

namespace editorfixture {

// One identifier per test process: tests run at once, and one that starts the
// app's program would otherwise make the others' installs see it running.
inline const std::string kID = "org.example.editor" + std::to_string(::getpid());

inline void writeScript(const std::string& path, const std::string& text) {
  testenv::writeFile(path, text);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Installs Editor 2.0 at `path` (replacing what is there) and reads it back.
inline AppBundle install(const std::string& path, const std::optional<std::string>& team,
                         const std::optional<std::string>& edKey, const std::string& feed = "") {
  std::filesystem::remove_all(path);
  appstree::Keys keys = {{"CFBundleIdentifier", kID},
                         {"CFBundleShortVersionString", std::string("2.0")},
                         {"CFBundleExecutable", std::string("Editor")}};
  if (edKey) keys.push_back({"SUPublicEDKey", *edKey});
  if (!feed.empty()) keys.push_back({"SUFeedURL", feed});
  appstree::bundle(path, keys);
  writeScript(path + "/Contents/MacOS/Editor", "#!/bin/sh\n");
  testenv::writeFile(path + "/Contents/Resources/which", "old");
  if (team) testenv::writeFile(fakesigning::teamFile(path), *team);
  return *AppBundles::read(path, true);
}

// "old" or "new": which Editor is at `path`.
inline std::string which(const std::string& path) { return testenv::readFile(path + "/Contents/Resources/which"); }

// Editor 2.1 as archive entries, below `prefix` ("" or "Folder/").
inline std::vector<archivemaker::Entry> newVersion(const std::string& team, const std::string& prefix = "") {
  using archivemaker::Entry;
  const std::string app = prefix + "Editor.app/";
  std::vector<Entry> out;
  if (!prefix.empty()) out.push_back({prefix, Entry::Type::folder, "", 0755});
  out.push_back({app, Entry::Type::folder, "", 0755});
  out.push_back({app + "Contents/", Entry::Type::folder, "", 0755});
  out.push_back({app + "Contents/Info.plist", Entry::Type::file,
                 appstree::infoPlist({{"CFBundleIdentifier", kID},
                                      {"CFBundleShortVersionString", std::string("2.1")},
                                      {"CFBundleExecutable", std::string("Editor")}},
                                     appstree::Format::xml)});
  out.push_back({app + "Contents/MacOS/", Entry::Type::folder, "", 0755});
  out.push_back({app + "Contents/MacOS/Editor", Entry::Type::file, "#!/bin/sh\n", 0755});
  out.push_back({app + "Contents/Resources/", Entry::Type::folder, "", 0755});
  out.push_back({app + "Contents/Resources/which", Entry::Type::file, "new"});
  out.push_back({app + "Contents/Resources/Current", Entry::Type::link, "which"});
  if (!team.empty()) {
    out.push_back({app + "Contents/_CodeSignature/", Entry::Type::folder, "", 0755});
    out.push_back({app + "Contents/_CodeSignature/team", Entry::Type::file, team});
  }
  return out;
}

}  // namespace editorfixture
