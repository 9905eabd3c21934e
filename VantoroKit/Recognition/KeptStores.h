// The never-list: folders and files of the home that hold secrets, a
// person's own data or a store several programs share, which no tool ever
// offers as what an app left behind or as part of an app it removes
// (Leftovers and the Uninstaller), whatever app was removed and however it
// was named: keys and keyrings, mail and chat profiles, cloud and container
// credentials, wallets, encrypted-home folders, Windows-compatibility
// prefixes and game libraries, fonts, the user's own folders, toolchains'
// shared homes and the desktop's own folders.
//
// Matched by name, as an entry of configHome, dataHome, cacheHome, the home
// itself (a dot folder), a Library folder or ~/.var/app would be named.
// Stateless; callable from any thread.
#pragma once

#include <string_view>

namespace KeptStores {

// Whether an entry named `name` is kept: its name, case aside and without a
// leading ".", is on the list ("ssh", "Keyrings", ".gnupg"), or its part
// before the first "." is ("user-dirs.dirs", "keyrings.bak"), or it begins
// with a prefix of the desktop's settings ("gtk-", "qt", "kde"), or it is
// (or lies under) the identifier of a Flatpak app that keeps such a store
// ("com.valvesoftware.Steam").
bool kept(std::string_view name);

}  // namespace KeptStores
