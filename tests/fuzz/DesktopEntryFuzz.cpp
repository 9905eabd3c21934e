// libFuzzer target: the readers of desktop entries, systemd units,
// environment.d files and login profiles (all files of the user's folders), on the text and on
// an entry file of the home's "applications" folder (Applications::desktopApplications
// and AppImages::list), and as a template unit and timer with an instance each
// (StartupEntries::units). No crash, and: a parsed group holds no key twice; a
// command's program is never empty, an absolute one begins with "/", a bare
// name holds no "/", a Flatpak app id no "/"; expanding specifiers leaves no
// "%" that was not "%%"; an application has its identifier and a name; an
// environment stays within its bounds. Run with a time limit per input: a
// reader slower than linear fails it.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Apps/AppImages.h"
#include "Platform/Apps/Applications.h"
#include "Platform/Files/Places.h"
#include "Platform/Formats/DesktopEntry.h"
#include "Platform/Services/StartupEntries.h"
#include "Platform/System/Session.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzFiles.h"

namespace {

void checkCommand(const std::optional<DesktopEntry::Command>& c) {
  if (!c) return;
  using Kind = DesktopEntry::Command::Kind;
  check(!c->program.empty());
  if (c->kind == Kind::path) check(c->program[0] == '/');
  if (c->kind == Kind::name) check(c->program.find('/') == std::string::npos);
  if (c->kind == Kind::relative) check(c->program[0] != '/' && c->program.find('/') != std::string::npos);
  if (c->kind == Kind::flatpak) check(c->program.find('/') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const DesktopEntry::File f = DesktopEntry::parse(text);
  for (const DesktopEntry::Group& g : f.groups) {
    std::set<std::string> keys;
    for (const auto& [k, v] : g.keys) check(keys.insert(k).second);
  }
  (void)f.localized("Name", "de_DE.UTF-8@euro");
  (void)f.list("Categories");
  (void)f.boolean("Hidden");
  if (auto exec = f.string("Exec")) checkCommand(DesktopEntry::execCommand(*exec));
  // The whole text as one Exec value, and as a unit.
  checkCommand(DesktopEntry::execCommand(text));
  const StartupEntries::Specifiers s{"/home/a", "a", "1000", "/run/user/1000", "/c", "/s", "/k", "/l"};
  checkCommand(StartupEntries::unitCommand(text, s));
  (void)StartupEntries::unitFile(text);
  if (auto expanded = StartupEntries::expandSpecifiers(text, s)) {
    size_t percents = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i)
      if (text[i] == '%' && text[i + 1] == '%') ++percents, ++i;
    size_t left = 0;
    for (char c : *expanded) left += c == '%';
    check(left == percents);
  }

  // The whole text as a unit's name: an instance names its template, which is no unit itself.
  if (const std::string t = StartupEntries::templateOf(text); !t.empty())
    check(StartupEntries::unitName(text) && !StartupEntries::unitName(t) && t.find("@.") != std::string::npos);
  (void)StartupEntries::instanceOf(text);
  // Read back, an instance is never longer than the unit's name writes it.
  check(StartupEntries::typedInstanceOf(text).size() <= StartupEntries::writtenInstanceOf(text).size());
  StartupEntries::Specifiers instance = s;
  instance.unit = "sync@media-usb\\x2dstick.service";
  checkCommand(StartupEntries::unitCommand(text, instance));

  std::map<std::string, std::string> env = {{"PATH", "/usr/bin"}, {"HOME", "/home/a"}};
  Session::applyEnvironment(text, env);
  check(env.count("HOME") == 1);
  size_t total = 0;
  for (const auto& [k, v] : env) {
    check(v.size() <= Session::kMaxValueBytes);
    total += k.size() + v.size();
  }
  check(total <= Session::kMaxEnvironmentBytes);
  Session::PathFolders folders;
  Session::applyProfile(text, env, folders);
  check(folders.folders().size() <= Session::PathFolders::kMaxPathFolders);
  for (const std::string& p : folders.folders()) check(p.size() <= Session::kMaxValueBytes && p[0] == '/');

  // The same bytes as an entry file of the home.
  fuzzfiles::write("home/.local/share/applications/org.example.App.desktop", data, size);
  Places::Roots roots;
  roots.home = fuzzfiles::folder() + "/home";
  roots.dataHome = roots.home + "/.local/share";
  roots.configHome = roots.home + "/.config";
  roots.cacheHome = roots.home + "/.cache";
  roots.root = fuzzfiles::folder() + "/root";
  roots.dataDirs = {roots.root + "/usr/share"};
  for (const Applications::DesktopApplication& app : Applications::desktopApplications(roots)) {
    check(app.identifier == "org.example.App" && !app.name.empty());
    checkCommand(DesktopEntry::execCommand(app.exec));
  }
  for (const AppImages::AppImage& image : AppImages::list(roots)) check(!image.path.empty() && image.path[0] == '/');

  // The same bytes as a user's template and timer, each enabled for an instance.
  const std::string units = roots.configHome + "/systemd/user";
  fuzzfiles::write("home/.config/systemd/user/job@.service", data, size);
  fuzzfiles::write("home/.config/systemd/user/job@.timer", data, size);
  fuzzfiles::link("../job@.service", "home/.config/systemd/user/default.target.wants/job@one.service");
  fuzzfiles::link("../job@.timer", "home/.config/systemd/user/timers.target.wants/job@two.timer");
  StartupEntries::UnitPlaces places;
  places.config = {units};
  places.root = roots.root;
  places.specifiers = s;
  for (const StartupEntries::Entry& e : StartupEntries::units(units, places)) {
    check(e.name == "job@one.service" || e.name == "job@two.timer");
    checkCommand(e.command);
    checkCommand(e.laterCommand);
  }
  return 0;
}
