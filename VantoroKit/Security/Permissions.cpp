/*
 * Gathers permission grants from two TCC databases and from Flatpak into one list sorted by name.
 * rows() turns a database's "access" table into plain rows. read() keeps the allowed rows whose
 * service appears in kKinds and whose client is not hidden, then appends what flatpakGrants() made
 * from the permission store and the apps' static permissions. Both routes drop repeats through a
 * set of Permission::id(), so the first source to name a client for a kind decides its entry. The
 * lookups arrive as std::function members of the sources, and an empty one is skipped, except that
 * the two databases are given as paths.
 */
#include "VantoroKit/Security/Permissions.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "Platform/Apps/Applications.h"
#include "Platform/Files/Places.h"
#include "Platform/Text/Locale.h"
#include "VantoroKit/Core/FS.h"

namespace {

struct KindInfo {
  Permission::Kind kind;
  const char* title;
  // Compared with the database's service column; empty for a kind that no database row can yield.
  const char* service;
  const char* symbol;
  const char* description;
  const char* anchor;
};

// The entries must stand in the order of Permission::Kind, because info() uses the enum's value as
// the index. A kind added in one place only would give wrong texts or an index past the end.
constexpr std::array<KindInfo, 8> kKinds{{
    {Permission::Kind::camera, "Camera", "kTCCServiceCamera", "camera", "Can use the camera", "Privacy_Camera"},
    {Permission::Kind::microphone, "Microphone", "kTCCServiceMicrophone", "mic", "Can use the microphone",
     "Privacy_Microphone"},
    {Permission::Kind::screen, "Screen Recording", "kTCCServiceScreenCapture", "rectangle.dashed.badge.record",
     "Can see everything on screen", "Privacy_ScreenCapture"},
    {Permission::Kind::accessibility, "Accessibility", "kTCCServiceAccessibility", "accessibility",
     "Can control the Mac and read other apps", "Privacy_Accessibility"},
    {Permission::Kind::fullDisk, "Full Disk Access", "kTCCServiceSystemPolicyAllFiles", "internaldrive",
     "Can read every file", "Privacy_AllFiles"},
    {Permission::Kind::input, "Input Monitoring", "kTCCServiceListenEvent", "keyboard", "Can read what you type",
     "Privacy_ListenEvent"},
    {Permission::Kind::location, "Location", "", "location", "Can see where you are", "Privacy_LocationServices"},
    {Permission::Kind::background, "Background", "", "clock.arrow.circlepath", "Can keep running after you close it",
     "Privacy_Background"},
}};

const KindInfo& info(Permission::Kind k) { return kKinds[static_cast<size_t>(k)]; }

// The characters a URL path may hold unescaped; everything else, "?", "#"
// and "%" included, is escaped so that a path can never add URI parameters.
bool pathAllowed(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!$&'()*+,-./:;=@_~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Turns a path into a read-only SQLite URI: "/a b?.db" becomes "file:/a%20b%3F.db?mode=ro". The
// only bare "?" is the one added at the end, so the mode cannot be altered by the path.
std::string uri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file:";
  // Unsigned, so that bytes above 127 shift to an index from 0 to 15; a negative char would index
  // before kHex.
  for (unsigned char c : path) {
    if (pathAllowed(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + "?mode=ro";
}

// Apple's own clients, which the user cannot revoke and need not review.
bool hidden(const std::string& client) {
  for (const char* prefix : {"com.apple.", "/System/", "/usr/", "/bin/", "/sbin/", "/Library/Apple/"}) {
    if (client.starts_with(prefix)) return true;
  }
  return false;
}

// The last component of a path, ignoring trailing slashes: "/opt/tool/" gives "tool". A path of
// slashes alone gives "/", an empty one stays empty, and one without a slash is returned whole.
std::string clientName(const std::string& path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? path : "/";
  const size_t slash = path.rfind('/', end);
  return path.substr(slash == std::string::npos ? 0 : slash + 1,
                     end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

std::string withoutApp(std::string name) {
  // Each round searches from the start again, so every ".app" goes wherever it stands, even one
  // formed by an earlier removal. The name shrinks by four each time, which ends the loop.
  for (size_t at; (at = name.find(".app")) != std::string::npos;) name.erase(at, 4);
  return name;
}

}  // namespace

const std::array<Permission::Kind, 8>& Permission::kinds() {
  static const std::array<Kind, 8> all{Kind::camera,   Kind::microphone, Kind::screen,   Kind::accessibility,
                                       Kind::fullDisk, Kind::input,      Kind::location, Kind::background};
  return all;
}
const char* Permission::title(Kind k) { return info(k).title; }
const char* Permission::service(Kind k) { return info(k).service; }
const char* Permission::symbol(Kind k) { return info(k).symbol; }
const char* Permission::description(Kind k) { return info(k).description; }
const char* Permission::anchor(Kind k) { return info(k).anchor; }
std::optional<Permission::Kind> Permission::fromTitle(std::string_view title) {
  // The match is exact and case-sensitive, against the same titles that title() returns.
  for (const KindInfo& i : kKinds)
    if (title == i.title) return i.kind;
  return std::nullopt;
}
std::string Permission::id() const { return std::string(title(kind)) + "|" + client; }

namespace Permissions {

const std::string& userDB() {
  // The home folder is asked for on the first call only; a later change of it is not noticed.
  static const std::string path = FS::home() + "/Library/Application Support/com.apple.TCC/TCC.db";
  return path;
}

std::optional<std::vector<Row>> rows(const std::string& path) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_URI the "file:" text could be taken as a plain file name. As the create
  // flag is absent, a missing database is an error and no empty file is made.
  if (sqlite3_open_v2(uri(path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it must still be closed;
    // closing a null one does nothing.
    sqlite3_close(db);
    return std::nullopt;
  }
  sqlite3_stmt* st = nullptr;
  // SQLite reads the file lazily, so a file that is no database may open well and fail only here,
  // as does one without the table or columns.
  if (sqlite3_prepare_v2(db, "SELECT service, client, client_type, auth_value FROM access", -1, &st, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return std::nullopt;
  }
  std::vector<Row> out;
  // Any other answer than a row (the end, or an error halfway) ends the
  // reading; what was read so far stands.
  while (sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* service = sqlite3_column_text(st, 0);
    const unsigned char* client = sqlite3_column_text(st, 1);
    // A NULL in either column gives a null pointer, from which no string may be built.
    if (!service || !client) continue;
    const int auth = sqlite3_column_int(st, 3);
    Row r;
    r.service = reinterpret_cast<const char*>(service);
    r.client = reinterpret_cast<const char*>(client);
    r.isPath = sqlite3_column_int(st, 2) == 1;
    r.allowed = auth == 2 || auth == 3;
    out.push_back(std::move(r));
  }
  // The statement must go before the connection: sqlite3_close refuses while a statement is still
  // open.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

FlatpakSources FlatpakSources::current() {
  FlatpakSources s;
  s.installed = Flatpak::tool().has_value();
  s.apps = [] { return Flatpak::installed(); };
  s.store = [] { return Flatpak::permissionStore(); };
  s.staticOf = [](const std::string& id) { return Flatpak::staticPermissions(id); };
  s.folder = [](const Flatpak::App& app) { return Applications::flatpakFolder(app.identifier, app.installation); };
  return s;
}

namespace {

// The kind a grant of the permission store gives, where it allows one.
std::optional<Permission::Kind> storeKind(const Flatpak::StoreGrant& g) {
  using Kind = Permission::Kind;
  // front() below needs at least one entry; a grant with none allows nothing.
  if (g.permissions.empty()) return std::nullopt;
  const std::string& first = g.permissions.front();
  if (g.table == "location" && g.object == "location") {
    // The accuracy the app may have; "NONE" refuses it.
    if (first != "NONE") return Kind::location;
    return std::nullopt;
  }
  if (first != "yes") return std::nullopt;
  if (g.table == "devices" && g.object == "camera") return Kind::camera;
  if (g.table == "devices" && g.object == "microphone") return Kind::microphone;
  if (g.table == "background" && g.object == "background") return Kind::background;
  if (g.table == "screenshot" && g.object == "screenshot") return Kind::screen;
  // A screen cast or remote session kept for later: its object is the session's token.
  if (g.table == "screencast" || g.table == "remote-desktop") return Kind::screen;
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<Permission>> flatpakGrants(const FlatpakSources& s) {
  if (!s.installed) return std::nullopt;
  std::vector<Flatpak::App> apps;
  if (s.apps)
    if (auto listed = s.apps()) apps = std::move(*listed);
  std::vector<Permission> out;
  std::set<std::string> seen;
  // Adds an app once per kind. The kind and client are set before id() is asked, since the id is
  // built from them.
  auto add = [&](Permission::Kind kind, const std::string& app) {
    Permission p;
    p.kind = kind;
    p.client = app;
    if (!seen.insert(p.id()).second) return;
    p.name = app;
    // The first listed app with the identifier gives the name and folder, even if another
    // installation has it too.
    for (const Flatpak::App& a : apps) {
      if (a.identifier != app) continue;
      p.name = a.name;
      const std::string folder = s.folder ? s.folder(a) : std::string();
      if (!folder.empty()) p.appURL = folder;
      break;
    }
    out.push_back(std::move(p));
  };
  if (s.store)
    if (auto grants = s.store())
      for (const Flatpak::StoreGrant& g : *grants)
        if (auto kind = storeKind(g); kind && Flatpak::isSafeIdentifier(g.app)) add(*kind, g.app);
  // Runs after the store, so a static permission adds only what the store has not already given. A
  // store entry that refuses does not take a static permission away.
  if (s.staticOf) {
    for (const Flatpak::App& a : apps) {
      auto granted = s.staticOf(a.identifier);
      if (!granted) continue;
      if (granted->allDevices) add(Permission::Kind::camera, a.identifier);
      if (granted->pulseaudio) add(Permission::Kind::microphone, a.identifier);
      if (granted->location) add(Permission::Kind::location, a.identifier);
    }
  }
  return out;
}

Sources Sources::current() {
  Sources s;
  s.flatpak = FlatpakSources::current();
  s.user = userDB();
  // The workspace's lookup by bundle identifier: a desktop entry named by
  // the identifier, the freedesktop way of naming an installed application.
  s.application = [](const std::string& identifier) -> std::optional<App> {
    auto entry = Applications::desktopApplication(identifier);
    if (!entry) return std::nullopt;
    return App{entry->path, entry->name};
  };
  return s;
}

std::optional<std::vector<Permission>> read(const Sources& s) {
  const auto user = rows(s.user);
  const auto system = rows(s.system);
  auto flatpak = flatpakGrants(s.flatpak);
  // An empty list means that something could be read and held no grants; only when all three
  // sources are absent is there no answer.
  if (!user && !system && !flatpak) return std::nullopt;
  // Pointers into user and system, which must stay alive and unchanged until the loop below is
  // done.
  std::vector<const Row*> joined;
  for (const auto* list : {&user, &system})
    if (*list)
      for (const Row& r : **list) joined.push_back(&r);

  std::vector<Permission> out;
  std::set<std::string> seen;
  for (const Row* r : joined) {
    const KindInfo* k = nullptr;
    // The test for an empty service keeps a row with an empty service column from matching
    // Location or Background.
    for (const KindInfo& i : kKinds)
      if (*i.service && r->service == i.service) k = &i;
    // Refused rows leave before the id is recorded, so a refusal in the user's database does not
    // hide a grant of the same client in the machine's.
    if (!k || !r->allowed || hidden(r->client)) continue;
    Permission p;
    p.kind = k->kind;
    p.client = r->client;
    p.isPath = r->isPath;
    if (!seen.insert(p.id()).second) continue;
    // The identifier stays as the name when no installed application is found for it.
    p.name = r->client;
    if (r->isPath) {
      p.name = clientName(r->client);
      p.appURL = r->client;
    } else if (s.application) {
      if (auto app = s.application(r->client)) {
        p.appURL = app->path;
        p.name = withoutApp(app->name);
      }
    }
    out.push_back(std::move(p));
  }
  if (flatpak) out.insert(out.end(), flatpak->begin(), flatpak->end());
  const Locale::NameCollator collator;
  // Stable, so entries with equal names keep their order: user's database, machine's, then
  // Flatpak.
  std::stable_sort(out.begin(), out.end(),
                   [&](const Permission& a, const Permission& b) { return collator.less(a.name, b.name); });
  return out;
}

}  // namespace Permissions
