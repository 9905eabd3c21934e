// Application bundles: opening a "*.app" folder and reading its bundle
// identifier and information-dictionary values.
//
// Stand-in for the platform's bundle reader. Differences: a bundle opens
// whenever the path is a folder (links followed); its information dictionary
// is "Contents/Info.plist", XML or binary, read through PlistFile (a regular
// file only, shape-checked before libplist) and only up to PlistFile::kMaxBytes, so
// a hostile file never blocks, crashes or stalls a scan. Values are taken as
// they stand: there is no localisation ("InfoPlist.strings" is not read).
//
// Stateless; callable from any thread. A Bundle is a plain value and may be
// read from several threads at once. Paths are raw bytes.
#pragma once

#include <optional>
#include <string>

#include "Platform/Formats/PlistFile.h"

namespace Bundles {

struct Bundle {
  std::string path;                           // as given
  std::optional<PlistFile::Dictionary> info;  // absent when "Contents/Info.plist" cannot be read

  // "CFBundleIdentifier" when it is a text; std::nullopt otherwise.
  std::optional<std::string> identifier() const { return value("CFBundleIdentifier"); }
  // The text of an information-dictionary key (an empty text counts); std::nullopt when absent or not a text.
  std::optional<std::string> value(const std::string& key) const { return info ? info->text(key) : std::nullopt; }
};

// The bundle at `path`; std::nullopt when nothing there is a folder.
std::optional<Bundle> open(const std::string& path);

// The identifier of the bundle at `path`, in one step.
std::optional<std::string> identifier(const std::string& path);

}  // namespace Bundles
