// The application bundles installed for the user, each read from its
// Info.plist into an AppBundle.
//
// Stateless; nothing is cached, every call reads the disk again. Callable
// from any thread; synchronous (callers keep it off the main thread).
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Text/Locale.h"
#include "VantoroKit/Updates/UpdateHash.h"

// One installed application. Only AppBundles::read() makes one.
struct AppBundle {
  std::string url;                   // the ".app" folder itself
  std::string name;                  // display name, else bundle name, else folder name sans extension
  std::string bundleID;              // "CFBundleIdentifier"
  std::string version;               // "CFBundleShortVersionString", else empty
  std::string build;                 // "CFBundleVersion", else empty
  std::optional<std::string> feed;   // "SUFeedURL" when it is an "https" address
  std::optional<std::string> edKey;  // "SUPublicEDKey" exactly as stored
  bool fromAppStore = false;         // "Contents/_MASReceipt/receipt" exists

  // Rows are keyed by the bundle's path.
  const std::string& id() const { return url; }
  bool operator==(const AppBundle&) const = default;
};

template <>
struct std::hash<AppBundle> {
  size_t operator()(const AppBundle& a) const noexcept {
    return updatehash::combine(a.url, a.name, a.bundleID, a.version, a.build, a.feed, a.edKey, a.fromAppStore);
  }
};

namespace AppBundles {

// "/Applications", then "Applications" in the home folder.
std::vector<std::string> defaultRoots();

// Every bundle found in `roots` (at their top, one and two folders down;
// packages are not entered), read and sorted by name in the user's order,
// case ignored; equal names keep the order found. With `includeApple` false,
// identifiers beginning "com.apple." are left out. Unlistable folders and
// unreadable bundles silently shrink the list.
std::vector<AppBundle> all(bool includeApple, const std::vector<std::string>& roots = defaultRoots());

// The bundle at `path`; std::nullopt when its "Contents/Info.plist" is
// missing, unreadable or not a dictionary, has no text "CFBundleIdentifier",
// or names an Apple identifier while `includeApple` is false.
std::optional<AppBundle> read(const std::string& path, bool includeApple);

// The extension after the last dot of a name; a leading dot starts a hidden
// name, not an extension ("Editor.ZIP" gives "ZIP", ".zip" none).
std::string_view extension(std::string_view name);

// The last component of a path, trailing "/" ignored.
std::string lastComponent(const std::string& path);

// Stable sort by `name` in the user's order, case ignored. Used by the
// checker for its lists too.
template <typename T>
void sortByName(std::vector<T>& items) {
  Locale::NameCollator order;
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return order.less(a.name, b.name); });
}

}  // namespace AppBundles
