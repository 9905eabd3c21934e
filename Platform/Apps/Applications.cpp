#include "Platform/Apps/Applications.h"

#include <set>

#include "Platform/Apps/AppImages.h"
#include "Platform/Apps/Flatpak.h"

namespace Applications {

std::optional<std::string> displayName(const std::string& identifier) {
  auto app = Places::desktopApplication(identifier);
  if (!app) return std::nullopt;
  return app->name;
}

std::string flatpakFolder(const std::string& identifier, const std::string& installation, const Places::Roots& r) {
  if (installation == "system") return Places::systemPath(r, "/var/lib/flatpak/app/" + identifier);
  if (installation == "user") return r.dataHome + "/flatpak/app/" + identifier;
  return {};
}

std::vector<Installed> installed(const Places::Roots& r) {
  std::vector<Installed> out;
  std::set<std::string> seen;
  auto add = [&](Installed a) {
    if (seen.insert(a.identifier).second) out.push_back(std::move(a));
  };
  for (AppImages::AppImage& a : AppImages::list(r))
    add({std::move(a.identifier), std::move(a.name), std::move(a.path), Installed::Kind::appImage});
  if (auto apps = Flatpak::installed()) {
    for (Flatpak::App& a : *apps) {
      std::string folder = flatpakFolder(a.identifier, a.installation, r);
      add({std::move(a.identifier), std::move(a.name), std::move(folder), Installed::Kind::flatpak});
    }
  }
  // The folders say what is installed, though not by which name, also where
  // the tool is missing or fails: an app there is never taken for removed.
  for (Places::FlatpakApp& a : Places::flatpakApps(r))
    add({a.identifier, a.identifier, std::move(a.path), Installed::Kind::flatpak});
  for (Places::DesktopApplication& a : Places::desktopApplications(r))
    add({std::move(a.identifier), std::move(a.name), std::move(a.path), Installed::Kind::desktopEntry});
  return out;
}

}  // namespace Applications
