/*
 * Finds application bundles by walking the given root folders and turns each bundle's property
 * list into an AppBundle. all() drives the work: entries() lists a folder, examine() collects the
 * paths of ".app" entries, read() then builds a bundle or rejects the path, and the result is
 * sorted by name. Walking and reading are separate passes, so the walk judges names and folder
 * types while read() alone decides what counts as an application. Listing and reading problems
 * shorten the result instead of ending the search.
 */
#include "VantoroKit/Updates/AppBundles.h"

#include <filesystem>
#include <system_error>

#include "Platform/Files/Packages.h"
#include "Platform/Formats/PlistFile.h"
#include "Platform/Network/Url.h"
#include "Platform/Text/Utf8.h"
#include "VantoroKit/Core/FS.h"

namespace AppBundles {
namespace {

namespace fs = std::filesystem;

// Entries of `folder` in listing order; none when it cannot be listed.
std::vector<fs::directory_entry> entries(const std::string& folder) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // Both the constructor and increment() report through the error code instead of throwing.
  // Entries gathered before a failure are kept.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) out.push_back(*it);
  return out;
}

// `depth` is how many more folder levels may be opened. Starting from 2, root/A/B/C.app is found:
// A is opened at 2, B at 1, and C.app is matched at 0. A plain folder met at 0 is not opened.
void examine(const fs::directory_entry& entry, int depth, std::vector<std::string>& found) {
  const std::string path = entry.path().string();
  const std::string name = entry.path().filename().string();
  // The name is tested before the file type, so a link or plain file called "X.app" is collected
  // too and left for read() to judge. Returning here keeps applications nested inside a bundle out
  // of the list. The match is case-sensitive.
  if (extension(name) == "app") {
    found.push_back(path);
    return;
  }
  // A link is looked at as itself, so a link to a folder is never entered.
  std::error_code ec;
  fs::file_status st = entry.symlink_status(ec);
  if (ec || !fs::is_directory(st) || Packages::isPackage(path)) return;
  if (depth <= 0) return;
  for (const auto& child : entries(path)) examine(child, depth - 1, found);
}

}  // namespace

// The result is a view into `name`, so the caller's text must outlive it. A name ending in a dot
// gives an empty extension, just like one without a dot.
std::string_view extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string lastComponent(const std::string& path) {
  size_t slash = path.find_last_not_of('/');
  if (slash == std::string::npos) return path;
  std::string trimmed = path.substr(0, slash + 1);
  // With no slash left, rfind() gives npos and adding 1 wraps to 0, so a bare name comes back
  // whole.
  return trimmed.substr(trimmed.rfind('/') + 1);
}

std::vector<std::string> defaultRoots() { return {"/Applications", FS::home() + "/Applications"}; }

std::vector<AppBundle> all(bool includeApple, const std::vector<std::string>& roots) {
  std::vector<std::string> found;
  for (const std::string& root : roots) {
    for (const auto& entry : entries(root)) examine(entry, 2, found);
  }
  std::vector<AppBundle> apps;
  for (const std::string& path : found) {
    if (auto app = read(path, includeApple)) apps.push_back(std::move(*app));
  }
  sortByName(apps);
  return apps;
}

std::optional<AppBundle> read(const std::string& path, bool includeApple) {
  auto info = PlistFile::read(path + "/Contents/Info.plist");
  if (!info) return std::nullopt;
  auto id = info->text("CFBundleIdentifier");
  if (!id) return std::nullopt;
  if (!includeApple && id->starts_with("com.apple.")) return std::nullopt;

  AppBundle app;
  app.url = path;
  app.bundleID = std::move(*id);
  if (auto n = info->text("CFBundleDisplayName")) {
    app.name = std::move(*n);
  } else if (auto n2 = info->text("CFBundleName")) {
    app.name = std::move(*n2);
  } else {
    std::string base = lastComponent(path);
    std::string_view ext = extension(base);
    // For "Editor.app" this keeps 10 - 3 - 1 = 6 characters, "Editor"; the extra 1 is the dot.
    app.name = ext.empty() ? base : base.substr(0, base.size() - ext.size() - 1);
  }
  if (auto feed = info->text("SUFeedURL")) {
    std::string address(Utf8::trimmed(*feed, Utf8::Blank::spaces));
    if (Url::scheme(address) == "https") app.feed = std::move(address);
  }
  app.version = info->text("CFBundleShortVersionString").value_or("");
  app.build = info->text("CFBundleVersion").value_or("");
  app.edKey = info->text("SUPublicEDKey");
  std::error_code ec;
  // The overload with an error code makes an unreadable receipt count as absent instead of
  // throwing.
  app.fromAppStore = fs::exists(path + "/Contents/_MASReceipt/receipt", ec);
  return app;
}

}  // namespace AppBundles
