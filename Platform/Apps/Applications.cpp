/*
 * Gathers desktop entries, AppImages and Flatpak apps into lists keyed by identifier. The
 * application folders are walked in priority order, and the first file of a name claims its
 * identifier even when it is hidden, nameless or unreadable, so a later folder can't bring the app
 * back. The combined list applies the same first-come rule across its sources, which makes the
 * order of those sources part of the result.
 */
#include "Platform/Apps/Applications.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "Platform/Apps/AppImages.h"
#include "Platform/Apps/Flatpak.h"
#include "Platform/Files/FolderList.h"
#include "Platform/Formats/DesktopEntry.h"
#include "Platform/System/Session.h"

namespace Applications {
namespace {

namespace fs = std::filesystem;
using Places::Roots;

using Entry = Files::Child;
using Files::joinPath;
using Files::Kind;

std::vector<Entry> list(const std::string& dir) { return Files::children(dir); }

bool isFile(const std::string& path) {
  std::error_code ec;
  // symlink_status() doesn't follow links, so a link is not a file here; readApplication() tests
  // for links separately.
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

constexpr const char* kDesktopSuffix = ".desktop";

// The application of an entry file's text; std::nullopt for one that has no
// name or (with `hiddenHides`) is hidden, which still shadows the same
// identifier in later folders.
std::optional<DesktopApplication> application(const DesktopEntry::File& f, const std::string& identifier,
                                              const std::string& path, bool hiddenHides = true) {
  auto name = f.string("Name");
  // A nameless entry is dropped in either mode; `hiddenHides` matters only for "Hidden".
  if ((hiddenHides && f.boolean("Hidden") == true) || !name || name->empty()) return std::nullopt;
  DesktopApplication app;
  app.identifier = identifier;
  app.name = *name;
  app.shownName = f.localized("Name", DesktopEntry::messagesLocale()).value_or(*name);
  // A translation may be present but empty, which value_or() lets through.
  if (app.shownName.empty()) app.shownName = *name;
  app.path = path;
  app.exec = f.string("Exec").value_or("");
  app.startupWMClass = f.string("StartupWMClass").value_or("");
  app.tryExec = f.string("TryExec").value_or("");
  app.workingFolder = f.string("Path").value_or("");
  return app;
}

// The entry file `identifier` of `folder`; `present` tells whether a file of that name is there at all.
std::optional<DesktopApplication> readApplication(const std::string& folder, const std::string& identifier,
                                                  bool& present) {
  const std::string path = joinPath(folder, identifier + kDesktopSuffix);
  // A link counts as present even when its target is gone, so a broken link still shadows the same
  // identifier in later folders.
  present = isFile(path) || fs::is_symlink(fs::symlink_status(path));
  if (!present) return std::nullopt;
  auto f = DesktopEntry::read(path);
  // `present` stays true here: an entry that can't be read gives no application but still claims
  // its identifier.
  if (!f) return std::nullopt;
  return application(*f, identifier, path);
}

}  // namespace

// The order is the priority that the lookups below rely on: the user's own folder comes before the
// shared ones.
std::vector<std::string> applicationFolders(const Roots& r) {
  std::vector<std::string> out{joinPath(r.dataHome, "applications")};
  for (const std::string& d : r.dataDirs) out.push_back(joinPath(d, "applications"));
  return out;
}

// Gives one result per identifier. If the user's folder holds "a.desktop" with "Hidden=true" and a
// shared folder holds a visible "a.desktop", the first stores an empty value for "a", the second
// is skipped, and "a" is not listed.
std::vector<DesktopApplication> desktopApplications(const Roots& r) {
  std::map<std::string, std::optional<DesktopApplication>> found;  // by identifier; empty when hidden or nameless
  for (const std::string& folder : applicationFolders(r)) {
    for (const Entry& e : list(folder)) {
      const size_t suffix = std::char_traits<char>::length(kDesktopSuffix);
      if (!e.name.ends_with(kDesktopSuffix) || e.name.size() <= suffix) continue;
      const std::string id = e.name.substr(0, e.name.size() - suffix);
      // Tested before reading, so a shadowed file isn't opened at all.
      if (found.contains(id)) continue;
      bool present = false;
      auto app = readApplication(folder, id, present);
      // Stores an empty `app` as well; that empty value is what blocks the later folders.
      if (present) found.emplace(id, std::move(app));
    }
  }
  // The map iterates in key order, so the result needs no sort of its own.
  std::vector<DesktopApplication> out;
  for (auto& [id, app] : found)
    if (app) out.push_back(std::move(*app));
  return out;
}

std::optional<DesktopApplication> desktopApplication(const std::string& identifier, const Roots& r) {
  // The identifier becomes part of a path; a slash in it could reach outside the folders.
  if (identifier.empty() || identifier.find('/') != std::string::npos) return std::nullopt;
  for (const std::string& folder : applicationFolders(r)) {
    bool present = false;
    auto app = readApplication(folder, identifier, present);
    // Returns on presence, not on success: a hidden or broken entry ends the search with
    // std::nullopt, as in desktopApplications().
    if (present) return app;
  }
  return std::nullopt;
}

std::vector<DesktopApplication> autostartEntries(const Roots& r) {
  std::vector<DesktopApplication> out;
  const size_t suffix = std::char_traits<char>::length(kDesktopSuffix);
  for (const Entry& e : list(Places::userAutostart(r))) {
    // The size test drops a file named just ".desktop", which would have an empty identifier.
    if (e.kind != Kind::file || !e.name.ends_with(kDesktopSuffix) || e.name.size() <= suffix) continue;
    auto f = DesktopEntry::read(e.path);
    if (!f) continue;
    // Hidden ones too: a hidden copy still says which program the user once started.
    if (auto app = application(*f, e.name.substr(0, e.name.size() - suffix), e.path, false))
      out.push_back(std::move(*app));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.identifier < b.identifier; });
  return out;
}

// Resolves each "Exec" to a real file. Canonical paths make a link and its target one element, so
// a caller must canonicalize its own path before looking it up here.
std::set<std::string> desktopPrograms(const Roots& r) {
  std::set<std::string> out;
  const std::vector<std::string> folders = Session::programFolders(r);
  for (const DesktopApplication& app : desktopApplications(r)) {
    auto command = DesktopEntry::execCommand(app.exec);
    std::optional<std::string> program;
    if (command && command->kind == DesktopEntry::Command::Kind::path) program = command->program;
    // A command of any other kind leaves `program` empty and is skipped.
    if (command && command->kind == DesktopEntry::Command::Kind::name)
      program = Session::findProgram(command->program, folders, r);
    if (!program) continue;
    std::error_code ec;
    const fs::path real = fs::canonical(Places::reach(*program, r), ec);
    // canonical() fails for a program that doesn't exist, so an entry left behind by a removed app
    // adds nothing.
    if (!ec && fs::is_regular_file(real, ec)) out.insert(real.string());
  }
  return out;
}

std::optional<std::string> displayName(const std::string& identifier) {
  auto app = desktopApplication(identifier);
  if (!app) return std::nullopt;
  // Gives the untranslated "Name", not `shownName`.
  return app->name;
}

std::string flatpakFolder(const std::string& identifier, const std::string& installation, const Places::Roots& r) {
  if (installation == "system") return Places::systemPath(r, "/var/lib/flatpak/app/" + identifier);
  if (installation == "user") return r.dataHome + "/flatpak/app/" + identifier;
  return {};
}

// The sources run from the most specific to the most general. An AppImage run by "notes.desktop"
// has the identifier "notes", so the desktop entry of that name, met last, is dropped and the app
// stays listed as an AppImage.
std::vector<Installed> installed(const Places::Roots& r) {
  std::vector<Installed> out;
  std::set<std::string> seen;
  // insert() reports whether the identifier is new; a repeat is discarded whole, without merging
  // its fields.
  auto add = [&](Installed a) {
    if (seen.insert(a.identifier).second) out.push_back(std::move(a));
  };
  for (AppImages::AppImage& a : AppImages::list(r))
    add({std::move(a.identifier), std::move(a.name), std::move(a.path), Installed::Kind::appImage});
  // When the tool doesn't answer, this step adds nothing and the folder scan below fills in, with
  // identifiers for names.
  if (auto apps = Flatpak::installed()) {
    for (Flatpak::App& a : *apps) {
      // Must be computed before the next line moves the identifier away.
      std::string folder = flatpakFolder(a.identifier, a.installation, r);
      add({std::move(a.identifier), std::move(a.name), std::move(folder), Installed::Kind::flatpak});
    }
  }
  // The folders say what is installed, though not by which name, also where
  // the tool is missing or fails: an app there is never taken for removed.
  for (Places::FlatpakApp& a : Places::flatpakApps(r))
    add({a.identifier, a.identifier, std::move(a.path), Installed::Kind::flatpak});
  for (DesktopApplication& a : desktopApplications(r))
    add({std::move(a.identifier), std::move(a.name), std::move(a.path), Installed::Kind::desktopEntry});
  return out;
}

}  // namespace Applications
