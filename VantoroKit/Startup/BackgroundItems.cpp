#include "VantoroKit/Startup/BackgroundItems.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "Platform/Apps/InstalledSoftware.h"
#include "Platform/Apps/RunningApps.h"
#include "Platform/Files/Files.h"
#include "Platform/Services/StartupEntries.h"
#include "Platform/Text/Locale.h"
#include "PlimsekKit/Shell.h"
#include "VantoroKit/Admin/Admin.h"
#include "VantoroKit/Core/FS.h"
#include "VantoroKit/Startup/TextParts.h"

std::string_view rawValue(BackgroundItem::Scope scope) {
  switch (scope) {
    case BackgroundItem::Scope::user:
      return "Your account";
    case BackgroundItem::Scope::allUsers:
      return "All users";
    case BackgroundItem::Scope::system:
      return "System";
  }
  return {};
}

namespace BackgroundItems {
namespace {

// A launchd property list is a few kilobytes.
constexpr size_t kMaxPlistBytes = 1 << 20;

std::string join(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// "/Library/LaunchAgents" under the root folder.
std::string underRoot(const World& w, const std::string& absolute) {
  return w.root.empty() || w.root == "/" ? absolute : w.root + absolute;
}

std::string gui(const World& w) { return "gui/" + std::to_string(w.uid); }

bool endsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && std::string_view(s).substr(s.size() - suffix.size()) == suffix;
}

// The type word of a dump record: the raw "Type" before its " (code)".
std::string typeWord(const BTMRecord& r) {
  auto it = r.fields.find("Type");
  if (it == r.fields.end()) return {};
  return it->second.substr(0, it->second.find(" ("));
}

std::string lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1));
}

std::string withoutExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::optional<std::chrono::system_clock::time_point> created(const std::string& path) {
  auto id = Files::identity(path);
  if (!id || !id->birth) return std::nullopt;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(*id->birth)));
}

std::optional<Signature> signatureOfProgram(const std::optional<std::string>& program, const World& w) {
  if (!program || program->empty() || (*program)[0] != '/') return std::nullopt;
  return Signature::of(*program, *w.signing);
}

std::string launchctl(const World& w, const std::vector<std::string>& args) {
  return Shell::run(w.launchctl, args, false, w.timeout);
}

// The launchd state that serves a whole scan.
struct State {
  std::set<std::string> guiOff, systemOff, running, systemRunning;
};

// The legacy records of the dump by the path of their file.
std::map<std::string, const BTMRecord*> legacyByPath(const std::optional<std::vector<BTMRecord>>& btm) {
  std::map<std::string, const BTMRecord*> out;
  if (!btm) return out;
  for (const BTMRecord& r : *btm) {
    if (typeWord(r).rfind("legacy", 0) != 0) continue;
    if (auto path = BTM::url(r, nullptr)) out.emplace(*path, &r);  // the first record of a path stays
  }
  return out;
}

void addLaunchd(std::vector<BackgroundItem>& out, const std::string& folder, BackgroundItem::Scope scope,
                const State& s, const std::map<std::string, const BTMRecord*>& legacy, const World& w) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    if (it->path().extension() != ".plist") continue;
    auto plist = PlistFile::read(path, kMaxPlistBytes);
    if (!plist) continue;
    auto j = job(*plist);
    if (!j) continue;
    BackgroundItem item;
    item.label = j->label;
    item.plist = path;
    item.program = j->program;
    item.scope = scope;
    item.enabled = (scope == BackgroundItem::Scope::system ? s.systemOff : s.guiOff).count(j->label) == 0;
    if (auto l = legacy.find(FS::standardized(path)); l != legacy.end()) item.listedName = (*l->second)["Name"];
    item.signature = signatureOfProgram(item.program, w);
    item.added = created(path);
    item.running = (scope == BackgroundItem::Scope::system ? s.systemRunning : s.running).count(j->label) > 0;
    out.push_back(std::move(item));
  }
}

// A unit's or entry's program as the rows judge it: where it is when it is
// there; as written when it is missing (a bare name then is on no folder of
// the user's PATH) or when nothing tells (then unknown); none without a
// command. A user unit's %S and %L name either of the folders systemd's
// versions give them: found in one, it is there.
struct Program {
  std::optional<std::string> path;
  bool unknown = false;
};
Program programOf(const StartupEntries::Entry& e, const InstalledSoftware::Programs& programs) {
  const DesktopEntry::Command* unknown = nullptr;
  for (const auto* command : {&e.command, &e.laterCommand}) {
    if (!*command) continue;
    switch (programs.presence(**command, e.workingFolder)) {
      case InstalledSoftware::Presence::present:
        return {programs.locate(**command, e.workingFolder)};
      case InstalledSoftware::Presence::missing:
        break;
      case InstalledSoftware::Presence::unknown:
        if (!unknown) unknown = &**command;
        break;
    }
  }
  if (unknown) return {unknown->program, true};
  if (!e.command) return {};
  return {e.command->program};
}

// Instances of one template share its description, which names the instance
// through %i (as the unit's name writes it, escapes and all), %I (systemd's
// reading, "-" as "/") or not at all. Each row names its own as the user
// typed it: written with escapes, it is shown without them; named by %I, it
// is left as the unit's author chose; named by neither, it is added after.
void nameInstance(std::string& title, const std::string& unit) {
  const std::string typed = StartupEntries::typedInstanceOf(unit);
  if (typed.empty()) return;
  const std::string written = StartupEntries::writtenInstanceOf(unit);
  if (written != typed)
    for (size_t at = title.find(written); at != std::string::npos; at = title.find(written, at + typed.size()))
      title.replace(at, written.size(), typed);
  if (title.find(typed) == std::string::npos && title.find(StartupEntries::instanceOf(unit)) == std::string::npos)
    title += " (" + typed + ")";
}

BackgroundItem fromEntry(const StartupEntries::Entry& e, BackgroundItem::Scope scope,
                         const std::set<std::string>& running, const std::map<std::string, const BTMRecord*>& legacy,
                         const World& w, const InstalledSoftware::Programs& programs) {
  BackgroundItem item;
  item.label = e.name;
  item.plist = e.path;
  const Program program = programOf(e, programs);
  item.program = program.path;
  item.programUnknown = program.unknown;
  item.scope = scope;
  item.enabled = !e.disabled;
  if (auto l = legacy.find(FS::standardized(e.path)); l != legacy.end()) item.listedName = (*l->second)["Name"];
  // The name the desktop shows: a unit's description, an entry's name.
  if (!item.listedName) item.listedName = e.title;
  if (item.listedName) nameInstance(*item.listedName, e.name);
  item.signature = signatureOfProgram(item.program, w);
  item.added = created(e.path);
  // An entry runs as the unit systemd's autostart generator makes of it; a timer while its service runs.
  const std::string unit =
      endsWith(e.name, ".desktop") ? StartupEntries::autostartUnit(e.name) : e.starts.value_or(e.name);
  item.running = running.count(unit) > 0;
  item.starts = e.starts;
  return item;
}

}  // namespace

World World::current() {
  World w;
  w.home = FS::home();
  w.uid = ::getuid();
  w.places = Places::current();
  w.runningApps = [] {
    std::set<std::string> ids;
    for (RunningApps::App& a : RunningApps::list()) ids.insert(std::move(a.identifier));
    return ids;
  };
  return w;
}

std::string title(const BackgroundItem& item) {
  if (item.program) {
    if (size_t app = item.program->find(".app/"); app != std::string::npos)
      return lastComponent(std::string_view(*item.program).substr(0, app));
  }
  return item.listedName.value_or(item.label);
}

Scan scan(const std::optional<std::vector<BTMRecord>>& btm, const World& w) {
  State s;
  s.guiOff = disabled(gui(w), w);
  s.systemOff = disabled("system", w);
  s.running = runningLabels(w);
  s.systemRunning = runningSystemLabels(w);
  const auto legacy = legacyByPath(btm);
  using Scope = BackgroundItem::Scope;

  std::vector<BackgroundItem> items;
  const std::string userUnits = Places::userUnits(w.places);
  const std::string userAutostart = Places::userAutostart(w.places);
  const auto [systemAutostart, systemUserUnits] = Places::systemAgentFolders(w.places);
  const std::string daemons = Places::systemDaemons(w.places);
  // Where the services that timers start may be: the folders of the same
  // kind, then those of the packages.
  std::vector<std::string> userSearch = {userUnits, systemUserUnits};
  for (std::string& f : Places::packagedUnits(true, w.places)) userSearch.push_back(std::move(f));
  const std::vector<std::string> systemSearch = Places::packagedUnits(false, w.places);
  const std::vector<std::string> agentConfig = {userUnits, systemUserUnits};
  const StartupEntries::Specifiers mine = StartupEntries::Specifiers::forUser(w.places, w.uid);
  auto unitPlaces = [&](std::vector<std::string> config, std::vector<std::string> above,
                        std::vector<std::string> search, bool system = false) {
    StartupEntries::UnitPlaces p;
    p.config = std::move(config);
    p.above = std::move(above);
    p.search = std::move(search);
    p.root = w.places.root;
    p.specifiers = system ? StartupEntries::Specifiers::forSystem() : mine;
    return p;
  };
  // A program is looked for where the user's session finds it, whatever PATH this process has.
  const InstalledSoftware::Programs programs = InstalledSoftware::Programs::read(w.places);
  // An entry of the user's autostart folder outranks one of the same name
  // elsewhere: it is that entry's state for the user, not a job of its own.
  const auto allUsersEntries = StartupEntries::autostart(systemAutostart);
  std::map<std::string, bool> userEntryOff;
  const auto userEntries = StartupEntries::autostart(userAutostart);
  for (const auto& e : userEntries) userEntryOff.emplace(e.name, e.disabled);

  // Your account.
  addLaunchd(items, join(w.home, "Library/LaunchAgents"), Scope::user, s, legacy, w);
  for (const auto& e : StartupEntries::units(userUnits, unitPlaces(agentConfig, {}, userSearch)))
    items.push_back(fromEntry(e, Scope::user, s.running, legacy, w, programs));
  for (const auto& e : userEntries) {
    const bool shadows = std::any_of(allUsersEntries.begin(), allUsersEntries.end(),
                                     [&](const StartupEntries::Entry& a) { return a.name == e.name; });
    if (!shadows) items.push_back(fromEntry(e, Scope::user, s.running, legacy, w, programs));
  }
  // All users: a unit the user masked is off for the user.
  addLaunchd(items, underRoot(w, "/Library/LaunchAgents"), Scope::allUsers, s, legacy, w);
  for (const auto& e : StartupEntries::units(systemUserUnits, unitPlaces(agentConfig, {userUnits}, userSearch)))
    items.push_back(fromEntry(e, Scope::allUsers, s.running, legacy, w, programs));
  for (auto e : allUsersEntries) {
    if (auto own = userEntryOff.find(e.name); own != userEntryOff.end()) e.disabled = own->second;
    items.push_back(fromEntry(e, Scope::allUsers, s.running, legacy, w, programs));
  }
  // System.
  addLaunchd(items, underRoot(w, "/Library/LaunchDaemons"), Scope::system, s, legacy, w);
  for (const auto& e : StartupEntries::units(daemons, unitPlaces({daemons}, {}, systemSearch, true)))
    items.push_back(fromEntry(e, Scope::system, s.systemRunning, legacy, w, programs));

  Locale::NameCollator order;
  std::vector<std::pair<std::string, BackgroundItem>> keyed;
  keyed.reserve(items.size());
  for (BackgroundItem& i : items) keyed.emplace_back(title(i), std::move(i));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [&](const auto& a, const auto& b) { return order.less(a.first, b.first); });

  Scan result;
  for (auto& [key, item] : keyed) result.items.push_back(std::move(item));
  if (btm) {
    result.login = loginItems(*btm, w);
    result.loginKnown = true;
  }
  return result;
}

std::vector<LoginItem> loginItems(const std::vector<BTMRecord>& records, const World& w) {
  const std::string me = std::to_string(w.uid);
  std::vector<const BTMRecord*> mine;
  for (const BTMRecord& r : records)
    if (r.uid == me) mine.push_back(&r);
  std::map<std::string, const BTMRecord*> parents;
  for (const BTMRecord* r : mine)
    if (auto id = (*r)["Identifier"]) parents.emplace(*id, r);
  const std::set<std::string> running = w.runningApps ? w.runningApps() : std::set<std::string>{};

  std::vector<LoginItem> out;
  std::set<std::string> taken;
  for (const BTMRecord* r : mine) {
    auto id = (*r)["Identifier"];
    if (!id || taken.count(*id)) continue;
    const std::string type = typeWord(*r);
    const std::set<std::string> disposition = r->disposition();
    const bool enabled = disposition.count("enabled") && !disposition.count("disallowed");
    LoginItem item;
    if (type == "app") {
      if (!enabled) continue;
      item.kind = LoginItem::Kind::app;
    } else if (type == "login item" || type == "agent" || type == "daemon") {
      item.kind = LoginItem::Kind::inside;
    } else {
      continue;
    }
    taken.insert(*id);
    const BTMRecord* parent = nullptr;
    if (auto p = (*r)["Parent Identifier"]) {
      if (auto it = parents.find(*p); it != parents.end()) parent = it->second;
    }
    item.id = *id;
    item.url = BTM::url(*r, parent);
    if (auto name = (*r)["Name"])
      item.name = *name;
    else if (item.url)
      item.name = withoutExtension(lastComponent(*item.url));
    else
      item.name = *id;
    if (parent) {
      item.appName = (*parent)["Name"];
      item.appURL = BTM::url(*parent, nullptr);
    }
    item.bundleID = (*r)["Bundle Identifier"];
    item.enabled = enabled;
    item.running = item.bundleID && running.count(*item.bundleID) > 0;
    if (auto exe = (*r)["Executable Path"]) {
      if ((*exe)[0] == '/') {
        item.signature = Signature::of(*exe, *w.signing);
      } else if (auto base = BTM::url(parent ? *parent : *r, nullptr)) {
        item.signature = Signature::of(join(*base, *exe), *w.signing);
      } else {
        item.signature = Signature::of(*exe, *w.signing);
      }
    } else if (item.url) {
      item.signature = Signature::of(*item.url, *w.signing);
    }
    out.push_back(std::move(item));
  }
  Locale::NameCollator order;
  std::stable_sort(out.begin(), out.end(),
                   [&](const LoginItem& a, const LoginItem& b) { return order.less(a.name, b.name); });
  return out;
}

std::set<std::string> disabled(const std::string& domain, const World& w) {
  return disabledLabels(launchctl(w, {"print-disabled", domain}));
}

std::set<std::string> runningLabels(const World& w) {
  std::set<std::string> out = listedLabels(launchctl(w, {"list"}));
  out.merge(
      StartupEntries::runningUnits(Shell::run(w.systemctl, StartupEntries::runningArguments(true), false, w.timeout)));
  return out;
}

std::set<std::string> runningSystemLabels(const World& w) {
  std::set<std::string> out = systemServiceLabels(launchctl(w, {"print", "system"}));
  out.merge(
      StartupEntries::runningUnits(Shell::run(w.systemctl, StartupEntries::runningArguments(false), false, w.timeout)));
  return out;
}

bool setEnabled(const BackgroundItem& item, bool on, const World& w) {
  if (item.scope == BackgroundItem::Scope::system) return Admin::setDaemon(item.label, on);
  if (endsWith(item.plist, ".desktop"))
    return StartupEntries::writeAutostartCopy(item.plist, Places::userAutostart(w.places), on);
  if (endsWith(item.plist, ".service") || endsWith(item.plist, ".timer")) {
    auto systemctl = [&](const char* verb, bool now) {
      std::vector<std::string> args = {"--user", verb};
      if (now) args.push_back("--now");
      args.push_back("--");
      args.push_back(item.label);
      return Shell::run(w.systemctl, args, true, w.timeout) == "0";
    };
    if (item.scope == BackgroundItem::Scope::user) return on ? systemctl("enable", false) : systemctl("disable", true);
    // Every user's unit: its install links are the administrator's, so
    // "disable" would leave it on; a mask in the user's own folder lasts.
    if (!on) return systemctl("mask", true);
    return systemctl("unmask", false) && systemctl("enable", false);
  }
  const std::string target = gui(w) + "/" + item.label;
  if (Shell::run(w.launchctl, {on ? "enable" : "disable", target}, true, w.timeout) != "0") return false;
  if (!on) Shell::run(w.launchctl, {"bootout", target}, true, w.timeout);
  return true;
}

// ---- readers

std::set<std::string> disabledLabels(std::string_view output) {
  std::set<std::string> out;
  for (std::string_view line : TextParts::pieces(output, '\n')) {
    auto parts = TextParts::pieces(line, '"');
    if (parts.size() < 3) continue;
    if (parts[2].find("disabled") != std::string_view::npos || parts[2].find("true") != std::string_view::npos)
      out.emplace(parts[1]);
  }
  return out;
}

std::set<std::string> listedLabels(std::string_view output) {
  std::set<std::string> out;
  for (std::string_view line : TextParts::pieces(output, '\n')) {
    auto parts = TextParts::pieces(line, '\t');
    if (parts.size() == 3 && TextParts::integer(parts[0])) out.emplace(parts[2]);
  }
  return out;
}

std::set<std::string> systemServiceLabels(std::string_view output) {
  std::set<std::string> out;
  bool inServices = false;
  for (std::string_view raw : TextParts::pieces(output, '\n')) {
    std::string_view line = TextParts::trimmed(raw);
    if (!inServices) {
      inServices = line == "services = {";
      continue;
    }
    if (line == "}") break;
    auto parts = TextParts::words(line);
    if (parts.size() != 3) continue;
    auto pid = TextParts::integer(parts[0]);
    if (pid && *pid > 0) out.emplace(parts[2]);
  }
  return out;
}

std::optional<Job> job(const PlistFile::Dictionary& plist) {
  auto label = plist.text("Label");
  if (!label) return std::nullopt;
  Job j{*label, plist.text("Program")};
  if (!j.program) {
    if (auto args = plist.texts("ProgramArguments"); args && !args->empty()) j.program = args->front();
  }
  return j;
}

}  // namespace BackgroundItems
