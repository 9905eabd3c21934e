// AppImages: single-file apps that a desktop entry of the user runs, or that
// lie in the home folder's "Applications".
//
// Stands in, beside the ".app" bundles, for apps a person installs without
// the package manager. Differences: an AppImage's version is the
// "X-AppImage-Version" of the desktop entry that runs it (the key its own
// embedded entry carries, which desktop integration copies out); the image
// itself is never opened or run, so one without such an entry has no version.
//
// Stateless; callable from any thread. Reads only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Platform/Files/Places.h"

namespace AppImages {

// Fields start empty, so a designated initializer may name only some.
struct AppImage {
  std::string identifier{};    // the entry's file name without ".desktop", else the image's without ".AppImage"
  std::string name{};          // the entry's "Name" in the user's language, else displayName() of the image
  std::string version{};       // the entry's "X-AppImage-Version"; empty when unknown
  std::string path{};          // the image file
  std::string desktopEntry{};  // the entry that runs it; empty for an image found only in "Applications"
  std::string icon{};          // the entry's "Icon"; empty without one
};

// Whether a file name ends in ".AppImage" (any case) with a name before it.
bool isAppImageName(std::string_view name);

// The app an AppImage file holds, by its file name less ".AppImage", its
// architecture and its version, lower-cased: "Obsidian-1.5.3.AppImage",
// "obsidian_x86_64.AppImage" and "Obsidian-v2.AppImage" are all "obsidian".
std::string appName(std::string_view fileName);
// The same name as the file writes it, for people: "Notes-1.0.AppImage" is "Notes".
std::string displayName(std::string_view fileName);

// The entries of dataHome/applications whose "Exec" program (seen through
// "env", DesktopEntry::execCommand()) is an existing AppImage, then the AppImages directly in home/Applications that no
// entry runs (regular files, links followed). One image run by two entries is listed once, by the first entry in name
// order. Sorted by identifier within each of the two groups.
std::vector<AppImage> list(const Places::Roots& r = Places::current());

// What removing the image at `path` would remove, for a tool that offers it
// as the user's app: `file` when it is a regular file that the user owns,
// lying inside the home folder (its real place, links on the way resolved);
// `link` when it is the user's symbolic link, inside the home folder, to
// such a file named like an AppImage (removing it removes the link, never
// what it points to); `none` for anything else (an image outside the home, or
// another account's, however a desktop entry of the user names it; a link to
// a file that is no AppImage).
enum class Removal { none, file, link };
Removal removal(const std::string& path, const Places::Roots& r = Places::current());

// The icon files that desktop integration made for `app`: its "Icon" when it
// is a file under dataHome, else "<Icon>.png", ".svg" or ".xpm" in
// dataHome/icons/hicolor/*/apps and dataHome/icons. Existing files only;
// none for an icon name holding "/" that is not such a file.
std::vector<std::string> iconFiles(const AppImage& app, const Places::Roots& r = Places::current());

}  // namespace AppImages
