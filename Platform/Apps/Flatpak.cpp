/*
 * Drives the flatpak command line tool and turns its text output into values. Each query runs the
 * tool with a time limit, and a matching parser reads the tab-separated rows or, for static
 * permissions, the key file. The parsers take plain text and start nothing themselves.
 * Uninstalling and updating share one path that checks the identifier before it reaches the
 * command line and turns a failure into a line for the user.
 */
#include "Platform/Apps/Flatpak.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include "Platform/Services/Subprocess.h"
#include "Platform/Text/Text.h"
#include "Platform/Text/Utf8.h"

namespace Flatpak {
namespace {

using namespace std::chrono_literals;

// Listing calls are read, so their figures must not follow the user's locale (a decimal comma).
const Subprocess::Environment kPlainLocale = {{"LC_ALL", "C.UTF-8"}};

// Leaves a no-break space alone; parseSize() deals with that one itself.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The tab-separated fields of each non-empty line.
std::vector<std::vector<std::string_view>> rows(std::string_view text) {
  // The fields are views into `text`, which must outlive them; the parsers copy what they keep.
  std::vector<std::vector<std::string_view>> out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Only the test uses the trimmed line. Splitting it trimmed would lose a leading tab, and with
    // it an empty first field, and shift the columns.
    if (trimmed(line).empty()) continue;
    std::vector<std::string_view> fields;
    // Empty fields are kept so that each column stays at its index: "a", tab, tab, "b" gives three
    // fields, the middle one empty.
    for (size_t at = 0;;) {
      const size_t tab = line.find('\t', at);
      fields.push_back(trimmed(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at)));
      if (tab == std::string_view::npos) break;
      at = tab + 1;
    }
    out.push_back(std::move(fields));
  }
  return out;
}

// `ok` is true only for a run that ended by itself with exit code 0; the output is kept either
// way, since change() needs it after a failure.
struct Ran {
  bool ok = false;
  std::string output;
};

Ran runTool(const std::vector<std::string>& args, std::chrono::milliseconds limit, bool plain, bool withErrors) {
  auto path = tool();
  if (!path) return {};
  Subprocess::Options options;
  // Listings leave the error stream out, so warnings can't pass for rows; change() merges it,
  // because the reason for a failure is printed there.
  options.mergeErrors = withErrors;
  Subprocess::Result r =
      Subprocess::run(*path, args, limit, 2000ms, plain ? kPlainLocale : Subprocess::Environment{}, options);
  Ran out;
  out.ok = r.started && !r.timedOut && r.signal == 0 && r.exitCode == 0;
  out.output = Utf8::repaired(r.output);
  return out;
}

Outcome change(const char* verb, const App& app, const std::string& fallback) {
  // The identifier becomes a command argument. The check refuses a leading "-", so it can't be
  // read as an option.
  if (!isSafeIdentifier(app.identifier)) return {false, fallback};
  // runTool() would fail without the tool as well, but with no output to explain it.
  if (!tool()) return {false, "Flatpak isn't installed"};
  // Removing or updating waits for polkit's question and for downloads: half an hour at most.
  Ran r = runTool({verb, installationOption(app.installation), "--noninteractive", app.identifier}, 1800s, false, true);
  if (r.ok) return {true, {}};
  return {false, failureLine(r.output, fallback)};
}

}  // namespace

std::optional<std::string> tool() { return Subprocess::find("flatpak"); }

std::optional<std::vector<App>> installed() {
  // The order of these columns is the order in which parseInstalled() indexes its fields; change
  // both together.
  Ran r = runTool({"list", "--app", "--columns=application,name,version,origin,installation,size"}, 60s, true, false);
  if (!r.ok) return std::nullopt;
  return parseInstalled(r.output);
}

std::optional<std::vector<Update>> updates() {
  // parseUpdates() reads these columns by position.
  Ran r = runTool({"remote-ls", "--updates", "--app", "--columns=application,version,origin"}, 120s, true, false);
  if (!r.ok) return std::nullopt;
  return parseUpdates(r.output);
}

std::set<std::string> running() {
  Ran r = runTool({"ps", "--columns=application"}, 20s, true, false);
  // A failed call also gives an empty set, so an empty result doesn't prove that no app is
  // running.
  if (!r.ok) return {};
  return parseRunning(r.output);
}

std::optional<std::vector<StoreGrant>> permissionStore() {
  Ran r = runTool({"permission-list"}, 20s, true, false);
  if (!r.ok) return std::nullopt;
  return parsePermissionList(r.output);
}

std::optional<StaticPermissions> staticPermissions(const std::string& identifier) {
  // Checked first because the identifier goes onto the command line.
  if (!isSafeIdentifier(identifier)) return std::nullopt;
  Ran r = runTool({"info", "--show-permissions", identifier}, 20s, true, false);
  if (!r.ok) return std::nullopt;
  return parseStaticPermissions(r.output);
}

Outcome uninstall(const App& app) { return change("uninstall", app, "Flatpak couldn't remove " + app.name); }
Outcome update(const App& app) { return change("update", app, "Flatpak couldn't update " + app.name); }

std::vector<App> parseInstalled(std::string_view text) {
  std::vector<App> out;
  for (const auto& f : rows(text)) {
    if (f.size() < 6 || !isSafeIdentifier(f[0])) continue;  // a stray line of the tool, never an app
    App a;
    a.identifier = std::string(f[0]);
    a.name = f[1].empty() ? a.identifier : std::string(f[1]);
    a.version = std::string(f[2]);
    a.origin = std::string(f[3]);
    // An empty installation means the system one, as in installationOption().
    a.installation = f[4].empty() ? "system" : std::string(f[4]);
    a.size = parseSize(f[5]);
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<Update> parseUpdates(std::string_view text) {
  std::vector<Update> out;
  for (const auto& f : rows(text)) {
    if (f.empty() || !isSafeIdentifier(f[0])) continue;
    Update u;
    u.identifier = std::string(f[0]);
    // Only the identifier is required; a shorter row leaves version and origin empty.
    if (f.size() > 1) u.version = std::string(f[1]);
    if (f.size() > 2) u.origin = std::string(f[2]);
    out.push_back(std::move(u));
  }
  return out;
}

std::vector<StoreGrant> parsePermissionList(std::string_view text) {
  std::vector<StoreGrant> out;
  for (const auto& f : rows(text)) {
    // An empty second or fourth field is accepted; with an empty fourth the grant is kept, with no
    // permissions.
    if (f.size() < 4 || f[2].empty() || f[0].empty()) continue;
    StoreGrant g{std::string(f[0]), std::string(f[1]), std::string(f[2]), {}};
    for (std::string_view rest = f[3]; !rest.empty();) {
      const size_t comma = rest.find(',');
      const std::string_view one = trimmed(rest.substr(0, comma));
      // Empty parts are dropped: "a,,b" gives "a" and "b".
      if (!one.empty()) g.permissions.emplace_back(one);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    out.push_back(std::move(g));
  }
  return out;
}

// Reads the key file line by line, remembering the current group, since a key counts only under
// the group it belongs to. What isn't mentioned keeps the default of StaticPermissions.
StaticPermissions parseStaticPermissions(std::string_view text) {
  StaticPermissions out;
  std::string_view group;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Keeps the brackets, so the comparisons below include them.
      group = line;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
    // A list of the [Context] group: whether `word` is in it and not taken back.
    auto lists = [&](std::string_view word) {
      // The last mention wins: for "all", the value "all;!all;" gives false and "!all;all;" gives
      // true. Whole words are compared, so a longer word containing `word` doesn't match.
      bool in = false;
      for (std::string_view rest = value; !rest.empty();) {
        const size_t semi = rest.find(';');
        const std::string_view one = trimmed(rest.substr(0, semi));
        if (one == word) in = true;
        if (one.size() == word.size() + 1 && one.front() == '!' && one.substr(1) == word) in = false;
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      }
      return in;
    };
    if (group == "[Context]") {
      if (key == "devices") out.allDevices = lists("all");
      if (key == "sockets") out.pulseaudio = lists("pulseaudio");
    } else if (group == "[System Bus Policy]" && key == "org.freedesktop.GeoClue2") {
      // Other policy values don't count as access to location.
      out.location = value == "talk" || value == "own";
    }
  }
  return out;
}

std::set<std::string> parseRunning(std::string_view text) {
  std::set<std::string> out;
  // The set makes several running instances of one app a single identifier.
  for (const auto& f : rows(text))
    if (!f.empty() && isSafeIdentifier(f[0])) out.emplace(f[0]);
  return out;
}

// Turns a figure with a unit into bytes, and anything unreadable into 0. "5.2 MB" is 5.2 times
// 1,000,000, so 5,200,000; "1.5 KiB" is 1.5 times 1024, so 1536.
int64_t parseSize(std::string_view text) {
  std::string s(trimmed(text));
  // A no-break space becomes a plain one (not by replace(), which GCC 12 warns of wrongly).
  for (size_t at; (at = s.find("\xC2\xA0")) != std::string::npos;) {
    // The no-break space is two bytes in UTF-8: the first is overwritten and the second erased.
    s[at] = ' ';
    s.erase(at + 1, 1);
  }
  double number = 0;
  // from_chars() ignores the locale, so the decimal sign is a point. `end` is left at the first
  // character after the number, where the unit starts.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), number);
  if (ec != std::errc() || number < 0) return 0;
  const std::string_view unit = trimmed(std::string_view(end, s.data() + s.size() - end));
  // Units match exactly, case included; a number with no unit or an unknown one falls through to
  // 0.
  static const std::pair<std::string_view, double> kUnits[] = {
      {"bytes", 1}, {"byte", 1},  {"B", 1},        {"kB", 1e3},        {"KB", 1e3},           {"MB", 1e6},
      {"GB", 1e9},  {"TB", 1e12}, {"KiB", 1024.0}, {"MiB", 1048576.0}, {"GiB", 1073741824.0}, {"TiB", 1099511627776.0}};
  for (const auto& [name, scale] : kUnits) {
    if (unit != name) continue;
    // A figure no disk could hold ("1555…5.2 GB", "inf GB", "nan MB") is no size: converting it would wrap.
    const double bytes = std::round(number * scale);
    // 2^63 is the first value too large for int64_t. The comparison is also false for NaN, which
    // the test for negative numbers lets through.
    return bytes < 0x1p63 ? static_cast<int64_t>(bytes) : 0;
  }
  return 0;
}

// Accepts two or more dot-separated parts of ASCII letters, digits, "_" and "-", at most 255 bytes
// in all. "org.gnome.Maps" passes; "flatpak" (one part), "org..Maps" (an empty part) and "-x.y" (a
// leading dash) don't.
bool isSafeIdentifier(std::string_view id) {
  if (id.empty() || id.size() > 255) return false;
  size_t parts = 0;
  // The bound is "<=" so that a trailing dot is caught: for "org." the scan runs once more at 4,
  // finds an empty part and refuses. Without a trailing dot, `at` ends at size + 1.
  for (size_t at = 0; at <= id.size();) {
    size_t dot = id.find('.', at);
    if (dot == std::string_view::npos) dot = id.size();
    const std::string_view part = id.substr(at, dot - at);
    if (part.empty()) return false;
    // Applies to the first part only; later parts may start with a digit or a dash.
    if (parts == 0 && (part[0] == '-' || (part[0] >= '0' && part[0] <= '9'))) return false;
    for (char c : part) {
      const bool ok =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
      if (!ok) return false;
    }
    ++parts;
    at = dot + 1;
  }
  return parts >= 2;
}

std::string installationOption(const std::string& installation) {
  if (installation == "user") return "--user";
  if (installation == "system" || installation.empty()) return "--system";
  // Any other installation is passed by name, joined with "=" so that it stays a single argument.
  return "--installation=" + installation;
}

// Uses the last line of the output as the reason, since progress text may come before it; with no
// such line the caller's fallback is shown.
std::string failureLine(std::string_view output, const std::string& fallback) {
  const std::string line = Text::lastLine(output);
  if (line.empty()) return fallback;
  std::string_view shown = line;
  // Both spellings of the prefix are 7 bytes long.
  if (shown.starts_with("error: ") || shown.starts_with("Error: ")) shown.remove_prefix(7);
  // Cut after the repair, which may have made one bad byte into three.
  return std::string(Text::cut(shown, 200));
}

}  // namespace Flatpak
