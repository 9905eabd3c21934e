#include "Platform/Files/Packages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace Packages {
namespace {

// Lower case.
constexpr std::array<std::string_view, 40> kExtensions = {
    "app",        "appex",        "aplibrary",       "band",        "bundle",      "component",     "dsym",
    "fcpbundle",  "framework",    "imovielibrary",   "kext",        "key",         "logicx",        "lrlibrary",
    "mdimporter", "mpkg",         "musiclibrary",    "numbers",     "pages",       "photoslibrary", "playground",
    "plugin",     "prefpane",     "photolibrary",    "pkg",         "qlgenerator", "rtfd",          "saver",
    "scptd",      "sparsebundle", "systemextension", "theater",     "tvlibrary",   "vst",           "vst3",
    "wdgt",       "xcarchive",    "xcodeproj",       "xcworkspace", "xpc",
};

}  // namespace

bool isPackage(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = char(std::tolower((unsigned char)c));
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

}  // namespace Packages
