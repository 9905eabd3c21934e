// One installed application as the uninstaller lists it. A plain value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Platform/Text/Uuid.h"

struct AppEntry {
  // What removes it: a bundle and an AppImage go to the Trash; Flatpak removes its own apps.
  enum class Kind { bundle, appImage, flatpak };

  Uuid id = Uuid::random();  // fresh for every entry of every scan
  std::string url;           // the bundle as found (links not resolved), raw bytes
  std::string name;          // "CFBundleName" when a text, else the file name without ".app"
  std::string bundleID;      // "CFBundleIdentifier", case kept
  int64_t size = 0;          // allocated bytes of the whole bundle
  std::string icon;          // the file whose desktop icon stands for the app (image://fileicon)
  Kind kind = Kind::bundle;
  std::string installation;  // Flatpak only: "user", "system" or another installation's name
  std::string desktopEntry;  // AppImage only: the entry that runs it, when one does
  std::string iconName;      // AppImage only: that entry's "Icon"
  std::string iconFile;      // AppImage only: the picture "Icon" names (IconTheme::lookup); empty when none is found
  bool link = false;         // AppImage only: `url` is the user's link to the image; removing it removes the link

  // Equality covers every field: the same bundle from two scans is unequal.
  bool operator==(const AppEntry&) const = default;
};

template <>
struct std::hash<AppEntry> {
  size_t operator()(const AppEntry& a) const noexcept {
    size_t h = std::hash<Uuid>{}(a.id);
    for (const std::string* s :
         {&a.url, &a.name, &a.bundleID, &a.icon, &a.installation, &a.desktopEntry, &a.iconName, &a.iconFile})
      h ^= std::hash<std::string>{}(*s) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<int64_t>{}(a.size) + (h << 6) + (h >> 2);
    h ^= std::hash<int>{}(static_cast<int>(a.kind)) + (h << 6) + (h >> 2);
    h ^= std::hash<bool>{}(a.link) + (h << 6) + (h >> 2);
    return h;
  }
};
