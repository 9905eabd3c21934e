#include "VantoroKit/Security/BrowserExtensions.h"

#include "VantoroKit/Core/FS.h"

namespace BrowserExtensions {

const std::array<ChromiumBrowser, 8>& chromium() {
  static constexpr std::array<ChromiumBrowser, 8> table{{
      {"Chrome", "Google/Chrome"},
      {"Chrome Beta", "Google/Chrome Beta"},
      {"Brave", "BraveSoftware/Brave-Browser"},
      {"Edge", "Microsoft Edge"},
      {"Arc", "Arc/User Data"},
      {"Vivaldi", "Vivaldi"},
      {"Opera", "com.operasoftware.Opera"},
      {"Chromium", "Chromium"},
  }};
  return table;
}

const std::array<const char*, 3>& safariPoints() {
  static constexpr std::array<const char*, 3> points{
      "com.apple.Safari.web-extension", "com.apple.Safari.extension", "com.apple.Safari.content-blocker"};
  return points;
}

Sources Sources::current() {
  Sources s;
  s.home = FS::home();
  s.places = Places::current();
  return s;
}

std::vector<BrowserExtension> scan(const Sources&) { return {}; }
std::optional<Manifest> chromiumManifest(const std::string&) { return std::nullopt; }
std::vector<BrowserExtension> firefox(const std::string&) { return {}; }
std::vector<BrowserExtension> safari(const Sources&) { return {}; }
std::vector<BrowserExtension> parsePluginKit(std::string_view) { return {}; }

}  // namespace BrowserExtensions
