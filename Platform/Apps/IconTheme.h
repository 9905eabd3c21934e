// Finding the file of a named icon, as the freedesktop Icon Theme
// Specification does: the theme's folders in the user's icon folders first
// (dataHome/icons, then home/.icons), then in each of dataDirs' "icons";
// "hicolor" as the fallback theme; then unthemed icons in those folders and
// in root/usr/share/pixmaps.
//
// Stands in for the workspace's icon of an application. Differences: the
// sizes of a theme come from its folders' names ("48x48", "scalable"), not
// from its "index.theme", and a theme's "Inherits" is not followed.
//
// Stateless; callable from any thread. Reads folder listings only.
#pragma once

#include <string>

#include "Platform/Files/Places.h"

namespace IconTheme {

// The file of the icon `name` (a desktop entry's "Icon") nearest to `size`
// pixels in `theme`, else in "hicolor", else unthemed; a "scalable" one
// counts as every size. An absolute `name` is itself when it is a regular
// file. Empty when none is found, or for a name holding "/" that is not
// absolute.
std::string lookup(const std::string& name, const Places::Roots& r = Places::current(), int size = 64,
                   const std::string& theme = "hicolor");

}  // namespace IconTheme
