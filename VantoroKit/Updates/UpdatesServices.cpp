// The real collaborators of a check and the installs: the installed apps, the checker, the
// installer, Homebrew, Flatpak, the workspace and the settings domain.
#include "Platform/Apps/Flatpak.h"
#include "Platform/Services/Workspace.h"
#include "VantoroKit/Updates/Updates.h"

UpdatesServices UpdatesServices::standard() {
  UpdatesServices s;
  s.apps = [] { return AppBundles::all(false); };
  s.check = [](const std::vector<AppBundle>& apps) { return UpdateChecker::check(apps); };
  s.install = [](const AppUpdate& u) { return UpdateInstaller::install(u, false); };
  s.brew = [] { return UpdateChecker::brew(); };
  s.runBrew = UpdateChecker::runBrew;
  s.updateFlatpak = [](const AppUpdate& u) -> std::optional<std::string> {
    if (!u.flatpak) return "Flatpak couldn't update " + u.name;
    Flatpak::Outcome r = Flatpak::update({.identifier = *u.flatpak, .name = u.name, .installation = u.installation});
    if (r.ok) return std::nullopt;
    return r.message;
  };
  s.open = [](const std::string& url) { Workspace::open(url); };
  s.settings = &Settings::standard();
  return s;
}
