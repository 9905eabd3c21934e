// The application bundles of an Applications folder, as the leftovers and
// old-installer finders look for them: the folder itself and one level of
// subfolders ("/Applications/Utilities/X.app" counts, "/Applications/A/B/X.app"
// does not). The uninstaller searches deeper with rules of its own.
//
// Stateless; callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace AppFolders {

// Whether a file name has the extension "app", case-sensitive ("Tool.APP"
// has not; ".app" alone is a hidden name without one).
bool isBundleName(std::string_view name);

// The entries named "*.app" in `root` and in each of its other entries, in
// listing order (hidden entries included); an "*.app" entry is never entered,
// whatever it is. A folder that cannot be listed adds nothing.
std::vector<std::string> bundles(const std::string& root);

}  // namespace AppFolders
