// Application bundles: opening a "*.app" folder and reading its bundle
// identifier and information-dictionary values.
//
// Stand-in for the platform's bundle reader. Differences: a bundle opens
// whenever the path is a folder (links followed); its information dictionary
// is "Contents/Info.plist", XML or binary, read only when it is a regular file
// of at most kMaxInfoBytes that PlistShape finds safe for libplist, so a
// hostile file never blocks, crashes or stalls a scan. Values are taken as
// they stand: there is no localisation ("InfoPlist.strings" is not read).
//
// Stateless; callable from any thread. A Bundle is a plain value and may be
// read from several threads at once. Paths are raw bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Bundles {

// Info property lists are a few kilobytes; anything far larger is not one.
inline constexpr size_t kMaxInfoBytes = 1 << 20;

// The information dictionary of one bundle. A value of another type than
// text counts as absent.
class Info {
 public:
  // The text of `key`; std::nullopt when absent or not a text (an empty text counts).
  std::optional<std::string> text(const char* key) const;

 private:
  friend std::optional<Info> parseInfo(std::string_view bytes);
  explicit Info(void* root);
  std::shared_ptr<void> root_;  // the libplist dictionary
};

// The dictionary in `bytes`; std::nullopt when they are empty, above
// kMaxInfoBytes, not safe to parse, not a property list, or not a dictionary.
std::optional<Info> parseInfo(std::string_view bytes);

struct Bundle {
  std::string path;           // as given
  std::optional<Info> info;   // absent when "Contents/Info.plist" is missing or unreadable

  // "CFBundleIdentifier" when it is a text; std::nullopt otherwise.
  std::optional<std::string> identifier() const;
  // The text of an information-dictionary key.
  std::optional<std::string> value(const char* key) const;
};

// The bundle at `path`; std::nullopt when nothing there is a folder.
std::optional<Bundle> open(const std::string& path);

// The identifier of the bundle at `path`, in one step.
std::optional<std::string> identifier(const std::string& path);

}  // namespace Bundles
